import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { IDLE_SWITCH, LanguageSwitcherView, switchLanguage, type SwitchState } from './LanguageSwitcher';
import { nativeLocaleNames, supportedLocales, type Locale } from './locales';

const view = (locale: Locale, state: SwitchState) =>
  renderToStaticMarkup(<LanguageSwitcherView locale={locale} state={state} onChoose={() => undefined} />);

describe('LanguageSwitcherView', () => {
  it('offers the twelve languages in list order by their native names, each marked and kept from translation', () => {
    const options = [...view('en', IDLE_SWITCH).matchAll(/<option value="([^"]+)" lang="([^"]+)" translate="no"[^>]*>([^<]+)</g)];
    expect(options.map((o) => [o[1], o[2], o[3]])).toEqual(supportedLocales.map((c) => [c, c, nativeLocaleNames.get(c)]));
  });

  it('shows the caption with the Chinese word marked, and labels the select', () => {
    const html = view('en', IDLE_SWITCH);
    expect(html).toContain('Language / <span lang="zh-CN">语言</span>');
    expect(html).toMatch(/<select[^>]*aria-label="Interface language"/);
  });

  it('marks the switcher while its Chinese word waits for its face, and not otherwise', () => {
    const waiting = renderToStaticMarkup(<LanguageSwitcherView locale="en" state={IDLE_SWITCH} onChoose={() => undefined} chineseWaiting />);
    expect(waiting).toMatch(/^<div class="language-switcher" data-chinese-face="waiting">/);
    expect(waiting).toContain('Language / <span lang="zh-CN">语言</span>');
    expect(view('en', IDLE_SWITCH)).not.toContain('data-chinese-face');
  });

  it.each<[string, SwitchState, RegExp[], RegExp[]]>([
    ['idle', IDLE_SWITCH, [/language-switcher__icon/], [/disabled/, /role="alert"/, /spinner/]],
    ['loading a choice', { pending: 'de', failed: false }, [/<select[^>]*disabled/, /language-switcher__spinner/, /<option value="de"[^>]*selected/], [/__icon/, /role="alert"/]],
    [
      'after a failure',
      { failed: true },
      [/role="alert">Failed to load translation\. Please try again\.</, /<select[^>]*title="Failed to load translation\. Please try again\."/, /<option value="en"[^>]*selected/],
      [/disabled/, /spinner/],
    ],
  ])('%s', (_, state, present, absent) => {
    const html = view('en', state);
    for (const pattern of present) expect(html).toMatch(pattern);
    for (const pattern of absent) expect(html).not.toMatch(pattern);
  });
});

describe('switchLanguage', () => {
  it.each<[string, () => Promise<void>, SwitchState[]]>([
    ['a switch that succeeds ends idle', () => Promise.resolve(), [{ pending: 'fr', failed: false }, IDLE_SWITCH]],
    ['a switch that fails ends failed', () => Promise.reject(new Error('offline')), [{ pending: 'fr', failed: false }, { failed: true }]],
  ])('%s', async (_, outcome, states) => {
    const apply = vi.fn(outcome);
    const shown: SwitchState[] = [];
    await switchLanguage('fr', apply, (state) => shown.push(state));
    expect(apply).toHaveBeenCalledExactlyOnceWith('fr', true, true);
    expect(shown).toEqual(states);
  });
});
