import { describe, expect, it } from 'vitest';
import { savedTimeText } from './SaveState';

describe('savedTimeText', () => {
  const time = Date.UTC(2026, 0, 5, 14, 7);
  it.each(['en-US', 'de', 'en-US', 'zh-CN'])('formats hour and minute in %s, kept apart from the other languages', (locale) => {
    expect(savedTimeText(time, locale)).toBe(new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' }).format(time));
  });

  it('is empty without a saved time', () => {
    expect(savedTimeText(null, 'de')).toBe('');
  });
});
