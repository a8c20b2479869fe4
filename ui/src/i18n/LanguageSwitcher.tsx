// The language selector of the top bar.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { whenQuiet } from '../idle';
import { faceGate } from './chinese-face';
import { setLocale, translate } from './instance';
import { nativeLocaleNames, supportedLocales, type Locale } from './locales';
import { useLocale } from './useLocale';
import './LanguageSwitcher.css';

/** A switch in progress (`pending`) or the outcome of the last one. */
export interface SwitchState {
  readonly pending?: Locale;
  readonly failed: boolean;
}

export const IDLE_SWITCH: SwitchState = { failed: false };

type ApplyLocale = (locale: Locale, rewriteAddress: boolean, persist: boolean) => Promise<void>;

/** Runs one choice: busy while the catalogue loads, then idle, or failed (the language stays). */
export async function switchLanguage(
  locale: Locale,
  apply: ApplyLocale,
  show: (state: SwitchState) => void,
): Promise<void> {
  show({ pending: locale, failed: false });
  try {
    await apply(locale, true, true);
    show(IDLE_SWITCH);
  } catch {
    show({ failed: true });
  }
}

function LanguagesIcon() {
  return (
    <svg className="language-switcher__icon" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <circle cx="12" cy="12" r="9" />
      <path d="M3 12h18M12 3c2.5 2.6 3.8 5.6 3.8 9s-1.3 6.4-3.8 9c-2.5-2.6-3.8-5.6-3.8-9S9.5 5.6 12 3z" />
    </svg>
  );
}

function Spinner() {
  return (
    <svg className="language-switcher__spinner" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true">
      <path d="M12 3a9 9 0 1 1-9 9" />
    </svg>
  );
}

export interface LanguageSwitcherViewProps {
  readonly locale: Locale;
  readonly state: SwitchState;
  readonly onChoose: (locale: Locale) => void;
  /** The Chinese word waits, hidden, for the interface's Chinese face. */
  readonly chineseWaiting?: boolean;
  /** The select is about to open. */
  readonly onOpen?: () => void;
}

export function LanguageSwitcherView({ locale, state, onChoose, chineseWaiting = false, onOpen }: LanguageSwitcherViewProps) {
  const busy = state.pending !== undefined;
  const failure = state.failed ? translate('Не удалось загрузить перевод. Попробуйте ещё раз.') : undefined;
  return (
    <div className="language-switcher" {...(chineseWaiting ? { 'data-chinese-face': 'waiting' } : {})}>
      <span className="language-switcher__caption">
        Language / <span lang="zh-CN">语言</span>
      </span>
      <span className="language-switcher__control">
        {busy ? <Spinner /> : <LanguagesIcon />}
        <select
          className="language-switcher__select"
          aria-label={translate('Язык интерфейса')}
          value={state.pending ?? locale}
          disabled={busy}
          aria-invalid={state.failed || undefined}
          onPointerDown={onOpen}
          onFocus={onOpen}
          {...(failure === undefined ? {} : { title: failure })}
          onChange={(event) => {
            const code = supportedLocales.find((candidate) => candidate === event.target.value);
            if (code) onChoose(code);
          }}
        >
          {supportedLocales.map((code) => (
            <option key={code} value={code} lang={code} translate="no">
              {nativeLocaleNames.get(code)}
            </option>
          ))}
        </select>
      </span>
      {failure !== undefined && (
        <span className="language-switcher__alert" role="alert">
          {failure}
        </span>
      )}
    </div>
  );
}

const chineseFace = faceGate(typeof document === 'undefined' ? undefined : document.fonts);
const faceLoadedOnServer = () => true;

/**
 * `started`: the first screen is up. Outside Chinese the caption's Chinese
 * word does not load the interface's Chinese face during the start: it asks
 * for it once the user has left the page alone for a while, or at once when
 * the select is opened. In Chinese the whole page needs the face at once.
 */
export function LanguageSwitcher({ started }: { started: boolean }) {
  const locale = useLocale();
  const [state, setState] = useState<SwitchState>(IDLE_SWITCH);
  const faceLoaded = useSyncExternalStore(chineseFace.subscribe, chineseFace.loaded, faceLoadedOnServer);
  const chineseWaiting = locale !== 'zh-CN' && !faceLoaded;
  useEffect(() => (chineseWaiting && started ? whenQuiet(chineseFace.load) : undefined), [chineseWaiting, started]);
  return (
    <LanguageSwitcherView
      locale={locale}
      state={state}
      onChoose={(code) => void switchLanguage(code, setLocale, setState)}
      chineseWaiting={chineseWaiting}
      {...(chineseWaiting ? { onOpen: chineseFace.load } : {})}
    />
  );
}
