// What the cloud panel holds while the interface runs: the form and its
// mode, the pending sign-in, the countdowns, the one running operation, the
// two-factor step and the account deletion check. The views render it; the
// tests drive it against a fake host.
import type { CloudSession } from '../bridge';
import { msg } from '../i18n';
import { cloudAccountState, type CloudAccountState } from '../shell';
import { isCloudAccountSession, type CloudAccountSession, type CloudFactor } from './account';
import { cloudErrorText, type OperationKind } from './errors';
import { CloudHttpError, SessionSupersededError, isAbort, type CloudRequest } from './request';
import type { CloudSessionState } from './store';

export type FormMode = 'signin' | 'signup' | 'recover' | 'confirmation';
export type PanelTarget = 'none' | 'team' | 'share' | 'linkport';
export type PanelSection = 'overview' | 'security';

export const COUNTDOWN_TICK_MS = 250;
export const RETRY_DEFAULT_SECONDS = 60;
export const RESEND_COUNTDOWN_MS = 60_000;
export const FIELD_MAX_LENGTH = 200;
export const DEVICE_NAME_MAX_LENGTH = 60;
export const CODE_LENGTH = 6;

export const panelTexts = Object.freeze({
  pendingAccepted: msg('Вход принят, но сессию пока не удалось проверить. Нажмите «Обновить статус» вместо повторной отправки формы.'),
  resendSent: msg('Если адрес ещё нужно подтвердить, письмо отправлено. Проверьте входящие и папку «Спам».'),
  differentAccount: msg('В этом браузере открыт другой аккаунт. Войдите в аккаунт из письма, чтобы продолжить.'),
  mfaEnabled: msg('Двухфакторная защита включена.'),
  mfaRemovedSignIn: msg('Удаление подтверждено. Войдите в облако снова.'),
  mfaUnsupported: msg('Сначала настройте другой TOTP-аутентификатор: другие включённые факторы этот интерфейс не поддерживает.'),
  mfaInvalidCode: msg('Не удалось проверить код. Проверьте код и время на устройстве.'),
  mfaFailed: msg('Не удалось изменить двухфакторную защиту. Попробуйте позже.'),
  myAuthenticator: msg('Мой аутентификатор'),
  deletionFailed: msg('Не удалось проверить удаление аккаунта. Обновите проверку, прежде чем пытаться снова.'),
});

export interface EnrolledFactor {
  readonly id: string;
  readonly uri: string;
  readonly secret: string;
}

export interface PanelState {
  readonly open: boolean;
  readonly target: PanelTarget;
  readonly section: PanelSection;
  readonly mode: FormMode;
  readonly email: string;
  readonly password: string;
  readonly showPassword: boolean;
  readonly confirmationEmail: string;
  readonly operation: OperationKind | null;
  /** Catalogue keys. */
  readonly error: string;
  readonly message: string;
  readonly pendingUserId: string | null;
  readonly emailUnconfirmed: boolean;
  readonly stepUp: boolean;
  /** Epoch milliseconds; 0 when not running. */
  readonly retryUntil: number;
  readonly resendUntil: number;
  readonly checking: boolean;
  readonly website: 'idle' | 'opened' | 'failed';
  // two-factor
  readonly code: string;
  readonly deviceName: string;
  readonly settingsOpen: boolean;
  readonly enrolled: EnrolledFactor | null;
  readonly verifyFactorId: string | null;
  readonly removing: { readonly factorId: string; readonly confirmed: boolean } | null;
  readonly mfaError: string;
  readonly notice: string;
  // account deletion
  readonly deletion: 'closed' | 'checking' | 'failed';
}

export const INITIAL_PANEL: PanelState = Object.freeze({
  open: false,
  target: 'none',
  section: 'overview',
  mode: 'signin',
  email: '',
  password: '',
  showPassword: false,
  confirmationEmail: '',
  operation: null,
  error: '',
  message: '',
  pendingUserId: null,
  emailUnconfirmed: false,
  stepUp: false,
  retryUntil: 0,
  resendUntil: 0,
  checking: false,
  website: 'idle',
  code: '',
  deviceName: '',
  settingsOpen: false,
  enrolled: null,
  verifyFactorId: null,
  removing: null,
  mfaError: '',
  notice: '',
  deletion: 'closed',
});

/** What the panel needs of the store. */
export interface PanelStore {
  get(): CloudSessionState;
  refresh(): Promise<void>;
  accept(value: unknown): CloudAccountSession;
}

/** What the panel needs of the shell's cloud port. */
export interface PanelPort {
  readonly session: CloudSession;
  readonly remember: boolean;
  setRemember(remember: boolean): void;
}

export interface PanelPorts {
  readonly request: CloudRequest;
  readonly store: PanelStore;
  readonly port: PanelPort;
  /** The shell's session check ("start"); it shares the store's check. */
  readonly start?: () => void;
  readonly openExternal: (link: string) => Promise<{ readonly status: string }>;
  /** The service's website origin (configuration). */
  readonly website: string;
  readonly language: () => string;
  readonly online?: () => boolean;
  readonly now?: () => number;
  /** A two-factor change went through: the spaces forget their selection and binding. */
  readonly onMfaChanged?: () => void;
}

/** Only digits, at most six. */
export const codeOf = (text: string): string => text.replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);

export const secondsLeft = (until: number, now: number): number => (until > now ? Math.ceil((until - now) / 1000) : 0);

const sameId = (a: string | null | undefined, b: string | null | undefined) => typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();

export const totpFactors = (account: CloudAccountSession | null): readonly CloudFactor[] => (account?.mfa?.factors ?? []).filter((f) => f.factorType === 'totp');
export const verifiedTotp = (account: CloudAccountSession | null): readonly CloudFactor[] => totpFactors(account).filter((f) => f.status === 'verified');

/** The only verified TOTP factor while other verified, non-TOTP factors exist cannot be removed here. */
export function removalBlocked(account: CloudAccountSession | null, factor: CloudFactor): boolean {
  const verified = verifiedTotp(account);
  const others = (account?.mfa?.factors ?? []).filter((f) => f.factorType !== 'totp' && f.status === 'verified');
  return factor.status === 'verified' && verified.length === 1 && others.length > 0;
}

export class CloudPanelModel {
  private current: PanelState = INITIAL_PANEL;
  private readonly listeners = new Set<() => void>();
  private ticker: ReturnType<typeof setInterval> | null = null;
  private mfaAbort: AbortController | null = null;
  private readonly now: () => number;
  private readonly online: () => boolean;

  constructor(private readonly ports: PanelPorts) {
    this.now = ports.now ?? Date.now;
    this.online = ports.online ?? (() => (typeof navigator === 'undefined' ? true : navigator.onLine));
  }

  get state(): PanelState {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(patch: Partial<PanelState>): void {
    this.current = { ...this.current, ...patch };
    if ((patch.retryUntil ?? 0) > 0 || (patch.resendUntil ?? 0) > 0) this.startTicker();
    for (const listener of [...this.listeners]) listener();
  }

  // Countdowns are shown in whole seconds, refreshed every 250 ms until both have run out.
  private startTicker(): void {
    if (this.ticker !== null) return;
    this.ticker = setInterval(() => {
      const now = this.now();
      if (this.current.retryUntil <= now && this.current.resendUntil <= now) {
        clearInterval(this.ticker as ReturnType<typeof setInterval>);
        this.ticker = null;
        this.current = { ...this.current, retryUntil: 0, resendUntil: 0 };
      }
      for (const listener of [...this.listeners]) listener();
    }, COUNTDOWN_TICK_MS);
  }

  dispose(): void {
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
    this.mfaAbort?.abort();
    this.listeners.clear();
  }

  // ---------------------------------------------------------------- derived

  retrySeconds(): number {
    return secondsLeft(this.current.retryUntil, this.now());
  }

  resendSeconds(): number {
    return secondsLeft(this.current.resendUntil, this.now());
  }

  serviceEnabled(): boolean {
    const store = this.ports.store.get();
    return store.status !== 'unconfigured' && store.config?.enabled !== false;
  }

  /** The pending sign-in: this panel's own, or the host's provisional session. */
  pendingUserId(): string | null {
    if (this.current.pendingUserId !== null) return this.current.pendingUserId;
    const session = this.ports.port.session;
    return session.state === 'provisional' ? (session.expectedUserId ?? '') : null;
  }

  account(): CloudAccountSession | null {
    return this.ports.store.get().session;
  }

  stepPending(): boolean {
    return this.account()?.mfa?.required === true || this.current.stepUp;
  }

  cardState(hostBroker = true): CloudAccountState {
    const store = this.ports.store.get();
    return cloudAccountState({
      featureEnabled: hostBroker && this.serviceEnabled(),
      session: this.pendingUserId() !== null ? 'provisional' : store.user ? 'signedIn' : 'signedOut',
      network: this.online() ? 'online' : 'offline',
      busy: this.current.operation === 'auth',
      mfaRequired: this.stepPending(),
      emailUnconfirmed: this.current.emailUnconfirmed,
      expired: store.status === 'signedOut' && store.error !== '',
      serviceUnavailable: store.status === 'offline',
    });
  }

  storeChecking(): boolean {
    return this.current.checking || this.ports.store.get().status === 'checking';
  }

  formDisabled(): boolean {
    const store = this.ports.store.get();
    return (
      this.current.operation !== null ||
      this.storeChecking() ||
      !this.serviceEnabled() ||
      store.status === 'offline' ||
      this.pendingUserId() !== null ||
      this.retrySeconds() > 0
    );
  }

  // ---------------------------------------------------------------- opening and closing

  open(target: PanelTarget = 'none'): void {
    this.set({ open: true, target, section: 'overview' });
    this.check();
  }

  /** A session check; the panel counts as checking until it ends. */
  check(): void {
    this.set({ checking: true });
    this.ports.start?.();
    this.ports.store.refresh().finally(() => this.set({ checking: false }));
  }

  close(): void {
    this.mfaAbort?.abort();
    this.set({ open: false, password: '', enrolled: null, code: '', removing: null });
  }

  showSection(section: PanelSection): void {
    if (section !== 'security') this.closeSecurity();
    this.set({ section });
  }

  // ---------------------------------------------------------------- the form

  setMode(mode: FormMode): void {
    if (this.current.operation !== null) return;
    this.set({ mode, error: '', message: '', password: '', pendingUserId: null, emailUnconfirmed: false, website: 'idle' });
  }

  setEmail(email: string): void {
    this.set({ email: email.slice(0, FIELD_MAX_LENGTH) });
  }

  setPassword(password: string): void {
    this.set({ password: password.slice(0, FIELD_MAX_LENGTH) });
  }

  toggleShowPassword(): void {
    this.set({ showPassword: !this.current.showPassword });
  }

  setRemember(remember: boolean): void {
    this.ports.port.setRemember(remember);
    for (const listener of [...this.listeners]) listener();
  }

  private retryFor(error: CloudHttpError): number {
    return this.now() + (error.retryAfterSeconds ?? RETRY_DEFAULT_SECONDS) * 1000;
  }

  async signIn(): Promise<void> {
    const s = this.current;
    if (s.operation !== null || this.pendingUserId() !== null || this.retrySeconds() > 0 || !this.serviceEnabled()) return;
    const password = s.password;
    this.set({ operation: 'auth', error: '', message: '', password: '' });
    try {
      const answer = await this.ports.request('/session', { method: 'POST', body: { email: s.email.trim(), password } });
      this.set({ stepUp: false });
      const body = answer as { confirmationRequired?: unknown; user?: unknown } | null;
      if (body?.confirmationRequired === true && !body.user) {
        this.set({ mode: 'confirmation', confirmationEmail: s.email.trim() });
      } else {
        this.set({ emailUnconfirmed: false, section: 'overview' });
        this.ports.store.accept(answer);
      }
    } catch (error) {
      if (error instanceof CloudHttpError && error.code === 'auth_session_pending' && error.expectedUserId) {
        this.set({
          pendingUserId: error.expectedUserId,
          message: panelTexts.pendingAccepted,
          ...(error.retryAfterSeconds ? { retryUntil: this.retryFor(error) } : {}),
        });
      } else if (!isAbort(error)) {
        const code = error instanceof CloudHttpError ? error.code : '';
        this.set({
          emailUnconfirmed: code === 'email_confirmation_required',
          error: cloudErrorText(error, 'auth'),
          ...(error instanceof CloudHttpError && error.status === 429 ? { retryUntil: this.retryFor(error) } : {}),
        });
      }
    } finally {
      this.set({ operation: null });
    }
  }

  async resend(): Promise<void> {
    const s = this.current;
    if (s.operation !== null || this.retrySeconds() > 0 || this.resendSeconds() > 0 || !this.serviceEnabled()) return;
    const email = (s.mode === 'confirmation' ? s.confirmationEmail : s.email).trim();
    if (email === '') return;
    this.set({ operation: 'auth', error: '', message: '' });
    try {
      await this.ports.request('/email/resend', { method: 'POST', body: { email } });
      this.set({ message: panelTexts.resendSent, resendUntil: this.now() + RESEND_COUNTDOWN_MS });
    } catch (error) {
      if (!isAbort(error)) {
        this.set({
          error: cloudErrorText(error, 'auth'),
          ...(error instanceof CloudHttpError && error.status === 429 ? { retryUntil: this.retryFor(error) } : {}),
        });
      }
    } finally {
      this.set({ operation: null });
    }
  }

  /** "Refresh status" of a pending sign-in. */
  async refreshPending(): Promise<void> {
    const pending = this.pendingUserId();
    if (pending === null || this.current.operation !== null || this.retrySeconds() > 0) return;
    this.set({ operation: 'auth', error: '' });
    try {
      const answer = await this.ports.request('/session');
      const record = isCloudAccountSession(answer) ? answer : null;
      if (!record || !sameId(record.user?.id, pending)) {
        this.set({ error: panelTexts.differentAccount });
      } else {
        this.set({ pendingUserId: null, message: '' });
        this.ports.store.accept(answer);
      }
    } catch (error) {
      // The host refuses an answer for another user than the pending one as
      // superseded: the same case as a differing user id.
      if (error instanceof SessionSupersededError) this.set({ error: panelTexts.differentAccount });
      else if (!isAbort(error)) this.set({ error: cloudErrorText(error, 'auth') });
    } finally {
      this.set({ operation: null });
    }
  }

  websiteLink(): string {
    const url = new URL('/app/', this.ports.website);
    url.searchParams.set('lang', this.ports.language());
    return url.toString();
  }

  /** The website for the previous space's members note; its outcome is the caller's to show. */
  openWebsiteOutcome(): Promise<{ readonly status: string }> {
    return this.ports.openExternal(this.websiteLink());
  }

  async openWebsite(): Promise<void> {
    const outcome = await this.ports.openExternal(this.websiteLink());
    if (outcome.status === 'ok') this.set({ website: 'opened' });
    else if (outcome.status !== 'cancelled') this.set({ website: 'failed' });
  }

  // ---------------------------------------------------------------- two-factor protection

  /** The service asked for a second factor: the panel opens on the step. */
  mfaRequired(stepUp: boolean): void {
    const account = this.account();
    if (account) {
      const mfa = { ...(account.mfa ?? {}), required: !stepUp };
      try {
        this.ports.store.accept({ ...account, organizations: [], mfa });
      } catch {
        // A superseded record: the session check below brings the current one.
      }
    }
    this.set({ stepUp, open: true, section: 'overview' });
    this.check();
  }

  setCode(text: string): void {
    this.set({ code: codeOf(text) });
  }

  setDeviceName(name: string): void {
    this.set({ deviceName: name.slice(0, DEVICE_NAME_MAX_LENGTH) });
  }

  chooseVerifyFactor(id: string): void {
    this.set({ verifyFactorId: id });
  }

  toggleSettings(): void {
    if (this.current.settingsOpen) this.closeSecurity();
    else this.set({ settingsOpen: true });
  }

  /** Closing the section forgets the enrol secret; an unverified factor stays listed. */
  private closeSecurity(): void {
    const wasEnrolling = this.current.enrolled !== null;
    this.mfaAbort?.abort();
    this.set({ settingsOpen: false, enrolled: null, code: '', removing: null, mfaError: '' });
    if (wasEnrolling) void this.ports.store.refresh();
  }

  private userId(): string | null {
    return this.ports.store.get().user?.id ?? null;
  }

  private async mfaCall(path: string, body: Record<string, unknown>, verification: boolean): Promise<unknown> {
    this.mfaAbort?.abort();
    const abort = new AbortController();
    this.mfaAbort = abort;
    this.set({ operation: 'mfa', mfaError: '', notice: '' });
    try {
      return await this.ports.request(path, { method: 'POST', body: { ...body, expectedUserId: this.userId() }, signal: abort.signal });
    } catch (error) {
      if (!isAbort(error)) {
        const code = error instanceof CloudHttpError ? error.code : '';
        const status = error instanceof CloudHttpError ? error.status : 0;
        const text =
          code === 'mfa_unsupported_factor'
            ? panelTexts.mfaUnsupported
            : code === 'mfa_invalid_code' || (verification && status === 400)
              ? panelTexts.mfaInvalidCode
              : panelTexts.mfaFailed;
        this.set({ mfaError: text });
      }
      this.set({ code: '' });
      throw error;
    } finally {
      if (this.mfaAbort === abort) this.mfaAbort = null;
      this.set({ operation: null });
    }
  }

  private changed(notice: string): void {
    this.set({ stepUp: false, code: '', notice });
    this.ports.onMfaChanged?.();
    this.check();
  }

  private runMfa(run: () => Promise<void>): Promise<void> {
    if (this.current.operation !== null) return Promise.resolve();
    return run().catch(() => {});
  }

  /** The pending step: a code from a verified authenticator. */
  verifyStep(): Promise<void> {
    return this.runMfa(async () => {
      const factors = verifiedTotp(this.account());
      const factorId = this.current.verifyFactorId ?? factors[0]?.id;
      if (!factorId || this.current.code.length !== CODE_LENGTH) return;
      await this.mfaCall('/mfa/verify', { factorId, code: this.current.code }, true);
      this.changed(panelTexts.mfaEnabled);
    });
  }

  enroll(name: string): Promise<void> {
    return this.runMfa(async () => {
      const friendly = this.current.deviceName.trim() || name;
      const answer = (await this.mfaCall('/mfa/enroll', { name: friendly }, false)) as Partial<EnrolledFactor> | null;
      if (typeof answer?.id !== 'string' || typeof answer.uri !== 'string' || typeof answer.secret !== 'string') {
        this.set({ mfaError: panelTexts.mfaFailed });
        return;
      }
      this.set({ enrolled: { id: answer.id, uri: answer.uri, secret: answer.secret }, code: '' });
    });
  }

  verifyEnrolled(): Promise<void> {
    return this.runMfa(async () => {
      const enrolled = this.current.enrolled;
      if (!enrolled || this.current.code.length !== CODE_LENGTH) return;
      await this.mfaCall('/mfa/verify', { factorId: enrolled.id, code: this.current.code }, true);
      this.set({ enrolled: null });
      this.changed(panelTexts.mfaEnabled);
    });
  }

  cancelEnroll(): Promise<void> {
    return this.runMfa(async () => {
      const enrolled = this.current.enrolled;
      if (!enrolled) return;
      await this.mfaCall('/mfa/unenroll', { factorId: enrolled.id }, false);
      this.set({ enrolled: null, code: '' });
      this.check();
    });
  }

  startRemoving(factorId: string): void {
    this.set({ removing: { factorId, confirmed: false }, code: '', mfaError: '' });
  }

  confirmLastRemoval(confirmed: boolean): void {
    const removing = this.current.removing;
    if (removing) this.set({ removing: { ...removing, confirmed } });
  }

  isLastVerified(factorId: string): boolean {
    const verified = verifiedTotp(this.account());
    return verified.length === 1 && verified[0]?.id === factorId;
  }

  canRemove(): boolean {
    const removing = this.current.removing;
    if (!removing || this.current.operation !== null) return false;
    const factor = totpFactors(this.account()).find((f) => f.id === removing.factorId);
    if (!factor || removalBlocked(this.account(), factor)) return false;
    if (factor.status !== 'verified') return true;
    return this.current.code.length === CODE_LENGTH && (!this.isLastVerified(factor.id) || removing.confirmed);
  }

  /** A verified factor first needs a fresh code; the last one also the confirmation box. */
  remove(): Promise<void> {
    return this.runMfa(async () => {
      const removing = this.current.removing;
      if (!removing || !this.canRemove()) return;
      const factor = totpFactors(this.account()).find((f) => f.id === removing.factorId);
      if (factor?.status === 'verified') {
        const verifier = this.current.verifyFactorId ?? verifiedTotp(this.account())[0]?.id ?? factor.id;
        await this.mfaCall('/mfa/verify', { factorId: verifier, code: this.current.code }, true);
      }
      const answer = (await this.mfaCall('/mfa/unenroll', { factorId: removing.factorId }, false)) as { reauthenticationRequired?: unknown } | null;
      this.set({ removing: null });
      this.changed(answer?.reauthenticationRequired === true ? panelTexts.mfaRemovedSignIn : '');
    });
  }

  // ---------------------------------------------------------------- account deletion

  /** Only the check runs; the route table refuses it before any host call. */
  async checkDeletion(): Promise<void> {
    if (this.current.operation !== null) return;
    this.set({ deletion: 'checking', operation: 'delete' });
    try {
      await this.ports.request('/account/deletion');
      this.set({ deletion: 'failed' });
    } catch {
      this.set({ deletion: 'failed' });
    } finally {
      this.set({ operation: null });
    }
  }

  closeDeletion(): void {
    this.set({ deletion: 'closed' });
  }
}
