// The "Plan links" dialog without its view: the link list of the space with
// its pages, the source (the current project or one read from a local
// file), the options, the publication built once and resent unchanged after
// an unknown outcome, extending and revoking. One operation at a time.
import * as z from 'zod';
import { FileRefusal, inspectWorkspaceFile, importProjectFile, PROJECT_FILE_MAX_BYTES, PROJECT_FILE_TOO_BIG, type PickedFile, type ProjectFileChecks, type WorkspaceCodecPort, type WorkspaceSnapshot } from '../workspace';
import type { Plan, Project } from '../engine';
import { msg, type Locale } from '../i18n';
import type { BrandingProfile } from '../shell';
import { CloudHttpError, isAbort, type CloudRequest } from './request';
import { isUuid } from './routes';
import { buildSharedPlan, isSharablePlan, sharedPlanTexts, type SharedPlanChecks } from './shared-plan';
import { PreparedPublication, ShareLinkConfig, base64url, deriveShareProof, mergeLinks, type ShareListEntry } from './shares';

export const shareDialogTexts = Object.freeze({
  title: msg('Ссылки на план'),
  intro: msg('Получатели увидят неизменяемый снимок: груз, размеры и раскладку. Примечания и данные компании включаются, только если вы их выберете. Чаты, ключи, каталог и история не публикуются.'),
  headerNote: msg('Адрес ссылки показывается только при создании. В списке хранятся её название, срок действия и число просмотров.'),
  checking: msg('Проверяем доступные ссылки…'),
  noLinks: msg('Ссылок пока нет.'),
  revoked: msg('Отозвана'),
  active: msg('Активна'),
  expired: msg('Истекла'),
  views: msg('Просмотры: {p0}'),
  passwordProtected: msg('Защищена паролем'),
  extend: msg('Продлить'),
  revoke: msg('Отозвать'),
  showPrevious: msg('Показать предыдущие ссылки'),
  projectToPublish: msg('Проект для публикации: {p0}'),
  openLocal: msg('Открыть локальный JSON, чтобы создать ссылку'),
  useCurrent: msg('Использовать текущий проект'),
  localRead: msg('JSON прочитан только на этом устройстве. В облако будет отправлен только выбранный снимок, без ключей и чатов.'),
  invalidJson: msg('Недопустимый JSON проекта.'),
  noCurrentPlan: msg('В файле нет текущего плана. Откройте проект в приложении, рассчитайте план загрузки и сохраните JSON снова.'),
  filePassword: msg('Пароль локального файла'),
  filePasswordNote: msg('Файл расшифровывается на этом устройстве. Этот пароль не отправляется на сервер и не становится паролем ссылки.'),
  openFile: msg('Открыть файл локально'),
  cancel: msg('Отмена'),
  includeNotes: msg('Включить примечания и особые указания'),
  includeBranding: msg('Включить логотип и данные компании'),
  rulesIncluded: msg('Правила загрузки и предупреждения о безопасности всегда включаются в снимок.'),
  protect: msg('Защитить ссылку паролем'),
  linkPassword: msg('Пароль ссылки'),
  generate: msg('Сгенерировать случайный пароль'),
  passwordNote: msg('Отправьте пароль отдельно от ссылки. Он не входит в адрес и не сохраняется в проекте.'),
  openWarning: msg('Любой, у кого есть ссылка, сможет открыть план без аккаунта. Делитесь ею только с нужными получателями.'),
  validity: msg('Срок действия, дней'),
  create: msg('Создать ссылку на текущий план'),
  retry: msg('Проверить и повторить тот же запрос публикации'),
  unconfirmed: msg('Результат публикации не подтверждён. Повтор использует тот же запрос и не создаёт вторую ссылку.'),
  viewLink: msg('Ссылка для просмотра'),
  created: msg('Ссылка создана. Скопируйте её, прежде чем закрыть это окно.'),
  copyLink: msg('Копировать ссылку'),
  linkCopied: msg('Ссылка скопирована.'),
  copyManually: msg('Выделите и скопируйте адрес ссылки вручную.'),
  copyPassword: msg('Скопировать пароль отдельно'),
  passwordCopied: msg('Пароль скопирован. Отправьте его отдельно от ссылки.'),
  copyPasswordManually: msg('Скопируйте пароль из поля вручную.'),
  exists: msg('Ссылка уже существует, но её адрес нельзя восстановить. Отзовите её в списке и создайте новую.'),
  extended: msg('Срок действия ссылки продлён.'),
  revokeAsk: msg('Отозвать ссылку? Все получатели потеряют доступ к этому снимку.'),
  linkRevoked: msg('Ссылка отозвана.'),
  closeAsk: msg('Результат публикации ещё не подтверждён. Закрыть это окно? Уже созданную ссылку можно найти и отозвать в списке.'),
  close: msg('Закрыть'),
  updateRequired: msg('Обновите приложение, чтобы управлять ссылками. Закройте это окно, сохраните рабочую область и откройте управление обновлениями.'),
  quota: msg('Достигнут дневной лимит операций со ссылками. Список и отзыв ссылок не расходуют лимит публичных просмотров. Повторите операцию позже.'),
  passwordUnconfigured: msg('Защита паролем на сервере пока не настроена. Незащищённая ссылка автоматически не создана.'),
  signInAgain: msg('Войдите в облачный аккаунт снова.'),
  failed: msg('Не удалось обновить ссылки. Данные проекта не изменены.'),
});

/** The text of a failed dialog operation. */
export function shareErrorText(error: unknown): string {
  if (error instanceof CloudHttpError) {
    if (error.code === 'client_update_required') return shareDialogTexts.updateRequired;
    if (error.code === 'quota_daily') return shareDialogTexts.quota;
    if (error.code === 'share_password_unconfigured' || error.code === 'share_password_unavailable') return shareDialogTexts.passwordUnconfigured;
    if (error.status === 401) return shareDialogTexts.signInAgain;
    return shareDialogTexts.failed;
  }
  if (error instanceof FileRefusal) return error.texts.join('\n');
  return error instanceof Error && error.message !== '' ? error.message : shareDialogTexts.failed;
}

export type LinkState = 'revoked' | 'active' | 'expired';

export function linkState(entry: ShareListEntry, now: number): LinkState {
  if (entry.revokedAt !== null) return 'revoked';
  return Date.parse(entry.expiresAt) > now ? 'active' : 'expired';
}

const dateText = z
  .string()
  .max(64)
  .refine((value) => Number.isFinite(Date.parse(value)));
const entrySchema = z.object({
  id: z.string().refine(isUuid),
  title: z.string().max(20_000),
  expiresAt: dateText,
  revokedAt: dateText.nullable(),
  viewCount: z.int().min(0),
  passwordProtected: z.boolean(),
});
const listSchema = z.object({
  links: z.array(entrySchema).max(1000),
  nextBefore: z.object({ createdAt: dateText, id: z.string().refine(isUuid) }).nullable(),
});
type Cursor = z.infer<typeof listSchema>['nextBefore'];

export function parseShareList(value: unknown): { links: ShareListEntry[]; nextBefore: Cursor } {
  const parsed = listSchema.safeParse(value);
  if (!parsed.success) throw new CloudHttpError(502, 'invalid_share_list');
  return parsed.data;
}

export interface ShareSource {
  readonly project: Project;
  readonly plan: Plan | null | undefined;
  /** Read from a local file rather than the current project. */
  readonly local: boolean;
}

export type ShareOperation = 'list' | 'more' | 'create' | 'extend' | 'revoke' | 'open';

export interface ShareDialogState {
  readonly list: { readonly loaded: boolean; readonly links: readonly ShareListEntry[]; readonly nextBefore: Cursor };
  readonly source: ShareSource;
  /** A local encrypted workspace file waiting for its password. */
  readonly askFilePassword: boolean;
  readonly filePassword: string;
  readonly includeNotes: boolean;
  readonly includeBranding: boolean;
  readonly protect: boolean;
  readonly password: string;
  readonly validity: string;
  readonly operation: ShareOperation | null;
  readonly unconfirmed: boolean;
  readonly created: { readonly url: string | null; readonly withPassword: boolean } | null;
  readonly revokeAsk: string | null;
  readonly closeAsk: boolean;
  readonly error: string;
  readonly notice: string;
}

export interface ShareDialogPorts {
  readonly request: CloudRequest;
  readonly checks: SharedPlanChecks & ProjectFileChecks;
  readonly organization: string;
  readonly userId: string;
  /** The user may create links (owner or editor). */
  readonly canCreate: boolean;
  readonly website: string;
  readonly language: () => Locale;
  readonly branding: BrandingProfile | null;
  /** The codec a local workspace file is decoded with; it never stages a key. */
  readonly workspaceCodec: () => WorkspaceCodecPort;
  readonly now?: () => number;
}

/** The validity field as days, or null when it is not an integer 1..365. */
export function validityDays(text: string): number | null {
  if (!/^[0-9]{1,3}$/.test(text.trim())) return null;
  const days = Number(text.trim());
  return days >= 1 && days <= ShareLinkConfig.maxExpiryDays ? days : null;
}

/** Base64url of 12 random bytes: 16 characters. */
export const randomLinkPassword = (): string => base64url(crypto.getRandomValues(new Uint8Array(12)));

const withLanguage = (project: Project, language: Locale): Project => (project.documentLanguage ? project : { ...project, documentLanguage: language });

export class ShareDialogModel {
  private current: ShareDialogState;
  private readonly listeners = new Set<() => void>();
  private prepared: PreparedPublication | null = null;
  private pendingFile: string | null = null;
  private readonly currentSource: ShareSource;
  private disposed = false;

  constructor(
    private readonly ports: ShareDialogPorts,
    source: { readonly project: Project; readonly plan: Plan | null | undefined },
  ) {
    this.currentSource = { ...source, local: false };
    this.current = {
      list: { loaded: false, links: [], nextBefore: null },
      source: this.currentSource,
      askFilePassword: false,
      filePassword: '',
      includeNotes: false,
      includeBranding: false,
      protect: false,
      password: '',
      validity: String(ShareLinkConfig.defaultExpiryDays),
      operation: null,
      unconfirmed: false,
      created: null,
      revokeAsk: null,
      closeAsk: false,
      error: '',
      notice: '',
    };
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  get state(): ShareDialogState {
    return this.current;
  }

  private patch(next: Partial<ShareDialogState>): void {
    if (this.disposed) return;
    this.current = { ...this.current, ...next };
    for (const listener of [...this.listeners]) listener();
  }

  /** Shown again (a remount): answers count from here on. */
  attach(): void {
    this.disposed = false;
  }

  /** Drops the prepared publication; later answers change nothing. */
  dispose(): void {
    this.prepared = null;
    this.disposed = true;
  }

  private now(): number {
    return (this.ports.now ?? Date.now)();
  }

  sourceCurrent(): boolean {
    return isSharablePlan(this.current.source.project, this.current.source.plan, this.ports.checks);
  }

  brandingOffered(): boolean {
    return this.ports.branding !== null;
  }

  canCreate(): boolean {
    const s = this.current;
    const passwordOk = !s.protect || (s.password.length >= ShareLinkConfig.passwordMinLength && s.password.length <= ShareLinkConfig.passwordMaxLength);
    return this.ports.canCreate && s.list.loaded && !s.askFilePassword && validityDays(s.validity) !== null && passwordOk && (this.prepared !== null || this.sourceCurrent());
  }

  // ---------------------------------------------------------------- options

  setOption(option: 'includeNotes' | 'includeBranding' | 'protect', value: boolean): void {
    this.patch({ [option]: value });
  }

  setPassword(password: string): void {
    this.patch({ password: password.slice(0, ShareLinkConfig.passwordMaxLength) });
  }

  generatePassword(): void {
    this.patch({ protect: true, password: randomLinkPassword() });
  }

  setValidity(text: string): void {
    this.patch({ validity: text });
  }

  setFilePassword(password: string): void {
    this.patch({ filePassword: password });
  }

  // ---------------------------------------------------------------- running one operation

  private async run(operation: ShareOperation, body: () => Promise<void>): Promise<void> {
    if (this.current.operation !== null || this.disposed) return;
    this.patch({ operation, error: '', notice: operation === 'list' || operation === 'more' ? this.current.notice : '' });
    try {
      await body();
    } catch (error) {
      if (!isAbort(error)) this.patch({ error: shareErrorText(error) });
    } finally {
      this.patch({ operation: null });
    }
  }

  /** The first page again, in place of the list shown. */
  load(): Promise<void> {
    return this.run('list', async () => {
      const page = parseShareList(await this.ports.request('/share', { organization: this.ports.organization }));
      this.patch({ list: { loaded: true, links: page.links, nextBefore: page.nextBefore } });
    });
  }

  /** "Show previous links": the next page merged by id. */
  loadMore(): Promise<void> {
    const cursor = this.current.list.nextBefore;
    if (!cursor) return Promise.resolve();
    return this.run('more', async () => {
      const query = new URLSearchParams({ beforeAt: cursor.createdAt, beforeId: cursor.id });
      const page = parseShareList(await this.ports.request(`/share?${query.toString()}`, { organization: this.ports.organization }));
      this.patch({ list: { loaded: true, links: mergeLinks(this.current.list.links, page.links), nextBefore: page.nextBefore } });
    });
  }

  private async reloadAfter(): Promise<void> {
    try {
      const page = parseShareList(await this.ports.request('/share', { organization: this.ports.organization }));
      this.patch({ list: { loaded: true, links: page.links, nextBefore: page.nextBefore } });
    } catch (error) {
      if (!isAbort(error) && this.current.error === '') this.patch({ error: shareErrorText(error) });
    }
  }

  // ---------------------------------------------------------------- the source

  useCurrent(): void {
    if (this.current.operation !== null) return;
    this.pendingFile = null;
    this.patch({ source: this.currentSource, askFilePassword: false, filePassword: '', notice: '', error: '' });
  }

  /** Reads a local project or workspace file as the source; an encrypted workspace asks for its password first. */
  openLocal(file: PickedFile): Promise<void> {
    return this.run('open', async () => {
      this.pendingFile = null;
      this.patch({ askFilePassword: false, filePassword: '' });
      if (file.size > PROJECT_FILE_MAX_BYTES) throw new FileRefusal(PROJECT_FILE_TOO_BIG);
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (bytes.length > PROJECT_FILE_MAX_BYTES) throw new FileRefusal(PROJECT_FILE_TOO_BIG);
      let text: string;
      let value: unknown;
      try {
        text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
        value = JSON.parse(text);
      } catch {
        throw new Error(shareDialogTexts.invalidJson);
      }
      if (typeof value === 'object' && value !== null && !Array.isArray(value) && Object.hasOwn(value, 'project')) {
        const content = await importProjectFile(file, this.ports.checks);
        this.takeLocal(content.project, content.plan);
        return;
      }
      if (inspectWorkspaceFile(text).encrypted) {
        this.pendingFile = text;
        this.patch({ askFilePassword: true });
        return;
      }
      await this.takeWorkspace(text, null);
    });
  }

  /** "Open file locally": decodes the waiting encrypted file with the password on this device. */
  submitFilePassword(): Promise<void> {
    const text = this.pendingFile;
    if (text === null) return Promise.resolve();
    return this.run('open', async () => {
      await this.takeWorkspace(text, this.current.filePassword);
      this.pendingFile = null;
      this.patch({ askFilePassword: false, filePassword: '' });
    });
  }

  cancelFilePassword(): void {
    this.pendingFile = null;
    this.patch({ askFilePassword: false, filePassword: '' });
  }

  private async takeWorkspace(text: string, password: string | null): Promise<void> {
    const decoded = await this.ports.workspaceCodec().decode(text, password);
    const snapshot: WorkspaceSnapshot = decoded.snapshot;
    const projects = snapshot.workspace.projects;
    const project = projects.find((p) => p.id === snapshot.workspace.activeId) ?? projects[0];
    if (!project) throw new Error(shareDialogTexts.noCurrentPlan);
    this.takeLocal(project, snapshot.workspace.plans[project.id]);
  }

  private takeLocal(project: Project, plan: Plan | undefined): void {
    if (!isSharablePlan(project, plan, this.ports.checks)) throw new Error(shareDialogTexts.noCurrentPlan);
    // The file's snapshot is checked now, with notes, so a fault shows before the link is asked for.
    buildSharedPlan(project, plan, null, { includeNotes: true }, this.ports.checks);
    this.patch({ source: { project, plan, local: true }, notice: shareDialogTexts.localRead });
  }

  // ---------------------------------------------------------------- publishing

  /** Creates the link; after an unknown outcome, sends the very same request again. */
  create(): Promise<void> {
    if (!this.canCreate()) return Promise.resolve();
    return this.run('create', async () => {
      if (this.prepared === null) {
        // A new publication: the link of the previous one is no longer the one to copy.
        this.patch({ created: null });
        this.prepared = await this.prepare();
      }
      const publication = this.prepared;
      const result = await publication.send(this.ports.request, this.ports.organization, this.ports.website);
      if (this.prepared !== publication) return;
      if ('outcome' in result) {
        this.prepared = null;
        const withPassword = this.current.protect;
        this.patch({ unconfirmed: false, created: { url: result.outcome.status === 'created' ? result.outcome.url : null, withPassword } });
        await this.reloadAfter();
        return;
      }
      if (result.dropped) {
        this.prepared = null;
        this.patch({ unconfirmed: false, error: shareErrorText(result.error) });
        await this.reloadAfter();
        return;
      }
      this.patch({ unconfirmed: true, error: shareErrorText(result.error) });
    });
  }

  private async prepare(): Promise<PreparedPublication> {
    const s = this.current;
    const { project, plan } = s.source;
    if (!isSharablePlan(project, plan, this.ports.checks)) throw new Error(sharedPlanTexts.notCurrent);
    const expiryDays = validityDays(s.validity);
    if (expiryDays === null) throw new Error(sharedPlanTexts.notCurrent);
    // The document language is not a planning input: the verified plan stays valid.
    const shared = withLanguage(project, this.ports.language());
    const sharedPlan = shared === project ? plan : { ...plan, fingerprint: this.ports.checks.planFingerprint(shared) };
    const snapshot = buildSharedPlan(shared, sharedPlan, s.includeBranding ? this.ports.branding : null, { includeNotes: s.includeNotes }, this.ports.checks);
    const password = s.protect ? await deriveShareProof(s.password) : undefined;
    return new PreparedPublication({ expectedActorId: this.ports.userId, snapshot, expiryDays, ...(password ? { password } : {}) });
  }

  // ---------------------------------------------------------------- extend and revoke

  extend(id: string): Promise<void> {
    const expiryDays = validityDays(this.current.validity);
    if (expiryDays === null || !this.ports.canCreate) return Promise.resolve();
    return this.run('extend', async () => {
      await this.ports.request(`/share/${id}`, { method: 'PATCH', organization: this.ports.organization, body: { expectedActorId: this.ports.userId, expiryDays } });
      this.patch({ notice: shareDialogTexts.extended });
      await this.reloadAfter();
    });
  }

  askRevoke(id: string | null): void {
    this.patch({ revokeAsk: id });
  }

  revoke(): Promise<void> {
    const id = this.current.revokeAsk;
    if (id === null) return Promise.resolve();
    this.patch({ revokeAsk: null });
    return this.run('revoke', async () => {
      await this.ports.request(`/share/${id}`, { method: 'DELETE', organization: this.ports.organization, body: { expectedActorId: this.ports.userId } });
      this.patch({ notice: shareDialogTexts.linkRevoked, created: null });
      await this.reloadAfter();
    });
  }

  // ---------------------------------------------------------------- closing

  /** True when the dialog may close now; an unconfirmed publication asks first. */
  requestClose(): boolean {
    if (this.current.operation !== null) return false;
    if (this.current.unconfirmed && this.prepared !== null) {
      this.patch({ closeAsk: true });
      return false;
    }
    return true;
  }

  cancelClose(): void {
    this.patch({ closeAsk: false });
  }

  linkStateOf(entry: ShareListEntry): LinkState {
    return linkState(entry, this.now());
  }
}
