import { describe, expect, it, vi } from 'vitest';
import { CHINESE_FACE, faceGate } from './chinese-face';

/** A font set whose face is loaded once `loadedNow` says so; `load` settles as told. */
function fakeFonts(loadedNow: () => boolean, settle: () => Promise<unknown> = () => Promise.resolve([])) {
  const events = new EventTarget();
  return Object.assign(events, {
    check: vi.fn((font: string, text: string) => font === CHINESE_FACE.font && text === CHINESE_FACE.sample && loadedNow()),
    load: vi.fn(settle),
  });
}

describe('faceGate', () => {
  it('is open where there is no font set, or when the face was loaded before its first use', () => {
    expect(faceGate(undefined).loaded()).toBe(true);
    const fonts = fakeFonts(() => true);
    const gate = faceGate(fonts);
    gate.load();
    expect(gate.loaded()).toBe(true);
    expect(fonts.load).not.toHaveBeenCalled();
  });

  it.each([
    ['its load ends', () => Promise.resolve([])],
    ['its load fails (what waits for it is shown anyway)', () => Promise.reject(new Error('network'))],
  ])('asks for the face once and opens when %s', async (_, settle) => {
    const fonts = fakeFonts(() => false, settle);
    const gate = faceGate(fonts);
    const seen = vi.fn();
    gate.subscribe(seen);
    expect(gate.loaded()).toBe(false);
    gate.load();
    gate.load();
    expect(fonts.load).toHaveBeenCalledExactlyOnceWith(CHINESE_FACE.font, CHINESE_FACE.sample);
    await vi.waitFor(() => expect(gate.loaded()).toBe(true));
    expect(seen).toHaveBeenCalledOnce();
  });

  it('opens without asking when other text on the page loads the face, and not for another face', () => {
    let faceLoaded = false;
    const fonts = fakeFonts(() => faceLoaded);
    const gate = faceGate(fonts);
    const seen = vi.fn();
    const unsubscribe = gate.subscribe(seen);
    expect(gate.loaded()).toBe(false);
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(gate.loaded()).toBe(false);
    faceLoaded = true;
    fonts.dispatchEvent(new Event('loadingdone'));
    expect(gate.loaded()).toBe(true);
    expect(seen).toHaveBeenCalledOnce();
    expect(fonts.load).not.toHaveBeenCalled();
    unsubscribe();
  });
});
