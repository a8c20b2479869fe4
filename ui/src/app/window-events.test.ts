import { describe, expect, it } from 'vitest';
import { ACCOUNT_DELETED_EVENT, RETRY_REQUIRED_EVENT } from '../cloud';
import { OPEN_HELP_EVENT } from '../shell';
import { DELETED_TEXT, listenForWindowEvents, RETRY_TEXT } from './window-events';

describe('window events the app answers', () => {
  const cases = [
    { event: RETRY_REQUIRED_EVENT, heard: ['notice', RETRY_TEXT, 'warning'] },
    { event: ACCOUNT_DELETED_EVENT, heard: ['notice', DELETED_TEXT, undefined] },
    { event: OPEN_HELP_EVENT, heard: ['page', 'help'] },
  ];

  it.each(cases)('$event is answered once, and not after the listener stops', ({ event, heard }) => {
    const target = new EventTarget();
    const calls: unknown[][] = [];
    const stop = listenForWindowEvents(
      target,
      (text, tone) => calls.push(['notice', text, tone]),
      (page) => calls.push(['page', page]),
    );
    target.dispatchEvent(new Event(event));
    expect(calls).toEqual([heard]);
    stop();
    target.dispatchEvent(new Event(event));
    expect(calls).toHaveLength(1);
  });
});
