// The bundled manuals: their order on the help page, the online editions on
// the maker's site, and the one-at-a-time runner of manual actions.
import type { FileActionOutcome } from '../host';
import { supportedLocales, type Locale } from '../../i18n';
import { fileActionMessage, hostErrorMessage } from '../desktop';
import externalHosts from '../external-hosts.json';

// The first allowed host is the maker's own site (a compiled setting).
const MAKER_SITE = `https://${externalHosts[0] as string}`;

export function onlineManualUrl(locale: Locale): string {
  return `${MAKER_SITE}/manuals/${encodeURIComponent(locale)}.html`;
}

/** The current language first, then the others in list order. */
export function manualOrder(current: Locale): Locale[] {
  return [current, ...supportedLocales.filter((code) => code !== current)];
}

export type ManualActionKind = 'savePdf' | 'openOnline';

export interface ManualNotice {
  readonly message: string;
  readonly tone: 'success' | 'error';
}

export interface ManualActionPorts {
  saveManualPdf(locale: string): Promise<FileActionOutcome>;
  openExternal(link: string): Promise<FileActionOutcome>;
}

export interface ManualRunnerState {
  readonly busyLocale: Locale | null;
  readonly notice: ManualNotice | null;
}

const noticeFor = (outcome: FileActionOutcome | null): ManualNotice | null => {
  const shown = fileActionMessage('saveManual', outcome ?? { status: 'error', code: 'internal' }, hostErrorMessage);
  return shown.message !== null && shown.tone !== null ? { message: shown.message, tone: shown.tone } : null;
};

/**
 * Runs one manual action at a time: a press while one runs is ignored. A
 * saved manual shows the save message, an online edition only its error.
 */
export class ManualRunner {
  private state: ManualRunnerState = { busyLocale: null, notice: null };

  constructor(
    private readonly ports: ManualActionPorts,
    private readonly changed: (state: ManualRunnerState) => void,
  ) {}

  get current(): ManualRunnerState {
    return this.state;
  }

  /** False when another action was still running and this one was ignored. */
  run(kind: ManualActionKind, locale: Locale): Promise<boolean> {
    if (this.state.busyLocale !== null) return Promise.resolve(false);
    this.set({ busyLocale: locale, notice: null });
    const action = kind === 'savePdf' ? this.ports.saveManualPdf(locale) : this.ports.openExternal(onlineManualUrl(locale));
    return action
      .then(
        (outcome) => (kind === 'savePdf' || outcome.status === 'error' ? noticeFor(outcome) : null),
        () => noticeFor(null),
      )
      .then((notice) => {
        this.set({ busyLocale: null, notice });
        return true;
      });
  }

  private set(next: ManualRunnerState): void {
    this.state = next;
    this.changed(next);
  }
}
