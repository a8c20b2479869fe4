import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { whenQuiet } from './when-quiet';

const QUIET = 1000;
// Where idle callbacks are missing the idle moment is a 250 ms delay.
const IDLE = 250;

beforeEach(() => {
  vi.stubGlobal('requestIdleCallback', undefined);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('whenQuiet', () => {
  it.each<[string, [number, string?][], number | null]>([
    ['runs after the quiet time and an idle moment', [], QUIET + IDLE],
    ['a press starts the wait again', [[600, 'pointerdown']], 600 + QUIET + IDLE],
    ['so does a pointer moving toward a button', [[900, 'pointermove']], 900 + QUIET + IDLE],
    ['and a key', [[300, 'keydown'], [1100, 'keydown']], 1100 + QUIET + IDLE],
    ['other events do not', [[600, 'focus']], QUIET + IDLE],
  ])('%s', (_, inputs, due) => {
    const target = new EventTarget();
    const ran: number[] = [];
    whenQuiet(() => ran.push(Date.now()), target, QUIET);
    const start = Date.now();
    let at = 0;
    for (const [time, type] of inputs) {
      vi.advanceTimersByTime(time - at);
      at = time;
      if (type) target.dispatchEvent(new Event(type));
    }
    vi.advanceTimersByTime(due! - at - 1);
    expect(ran).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ran).toEqual([start + due!]);
    // Once: later inputs start nothing again.
    target.dispatchEvent(new Event('pointerdown'));
    vi.advanceTimersByTime(10 * QUIET);
    expect(ran).toHaveLength(1);
  });

  it.each([
    ['during the quiet time', QUIET / 2],
    ['while it waits for the idle moment', QUIET + IDLE / 2],
  ])('cancelled %s, never runs', (_, cancelAt) => {
    const target = new EventTarget();
    const ran = vi.fn();
    const cancel = whenQuiet(ran, target, QUIET);
    vi.advanceTimersByTime(cancelAt);
    cancel();
    target.dispatchEvent(new Event('pointerdown'));
    vi.advanceTimersByTime(10 * QUIET);
    expect(ran).not.toHaveBeenCalled();
  });
});
