// The cloud space the user works in: the personal cloud, read and connected
// per user, or a previous organisation space chosen explicitly; the members
// of such a space; and the context the planner receives for the selection.
import { msg } from '../i18n';
import type { CloudAccountSession, CloudRole } from './account';
import { cloudErrorText, cloudErrorTexts } from './errors';
import { CloudHttpError, isAbort, type CloudRequest } from './request';
import { isUuid } from './routes';
import type { CloudConfig, CloudSessionState } from './store';

export const spaceTexts = Object.freeze({
  personal: msg('Личное облако'),
  owner: msg('Владелец'),
  editor: msg('Редактор'),
  loader: msg('Грузчик'),
  viewer: msg('Просмотр'),
});

export const roleLabels: Readonly<Record<CloudRole, string>> = Object.freeze({
  owner: spaceTexts.owner,
  editor: spaceTexts.editor,
  loader: spaceTexts.loader,
  viewer: spaceTexts.viewer,
});

export interface PersonalSpace {
  readonly organization: string;
  readonly role: 'owner';
}

export interface PersonalSpaceState {
  readonly status: 'loading' | 'ready' | 'error';
  readonly space: PersonalSpace | null;
}

const invalidSpace = () => new CloudHttpError(502, 'invalid_personal_space');

/** The answer of GET and POST /personal-space; any other shape is 502 "invalid_personal_space". */
export function readPersonalSpace(value: unknown): PersonalSpace | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw invalidSpace();
  const keys = Object.keys(value);
  if (keys.length !== 1 || keys[0] !== 'space') throw invalidSpace();
  const space = (value as { space: unknown }).space;
  if (space === null) return null;
  if (space === null || typeof space !== 'object' || Array.isArray(space)) throw invalidSpace();
  const record = space as Record<string, unknown>;
  const names = Object.keys(record).sort();
  if (names.length !== 2 || names[0] !== 'organization' || names[1] !== 'role') throw invalidSpace();
  if (!isUuid(record.organization) || record.role !== 'owner') throw invalidSpace();
  return { organization: record.organization, role: 'owner' };
}

export interface SelectedSpace {
  readonly organization: string;
  readonly role: CloudRole;
  /** The organisation's name; empty for the personal space, which carries its label. */
  readonly name: string;
  readonly personal: boolean;
}

export interface ExplicitChoice {
  readonly userId: string;
  readonly organization: string;
}

export interface BindingSpace {
  readonly userId: string;
  readonly organization: string;
}

const sameId = (a: string | null | undefined, b: string | null | undefined) => typeof a === 'string' && typeof b === 'string' && a.toLowerCase() === b.toLowerCase();

export interface ChoiceInputs {
  readonly store: Pick<CloudSessionState, 'status' | 'user' | 'session'>;
  readonly stepPending: boolean;
  readonly personal: PersonalSpaceState | undefined;
  readonly explicit: ExplicitChoice | null;
  readonly binding: BindingSpace | null;
}

export type ChoiceDecision =
  | { readonly kind: 'keep' }
  | { readonly kind: 'clear'; readonly forget: boolean }
  | { readonly kind: 'select'; readonly space: SelectedSpace | null; readonly explicit: boolean };

export const organizationsAvailable = (session: CloudAccountSession | null): boolean => session?.organizationsStatus !== 'unavailable';

/** The choice of space; it runs whenever the account, the store status or the personal space change. */
export function chooseSpace({ store, stepPending, personal, explicit, binding }: ChoiceInputs): ChoiceDecision {
  const user = store.user;
  if (user && (store.status === 'offline' || store.status === 'checking' || !organizationsAvailable(store.session))) return { kind: 'keep' };
  if (!user || stepPending) return { kind: 'clear', forget: store.status === 'signedOut' || store.status === 'unconfigured' };
  const organizations = store.session?.organizations ?? [];
  const own = personal?.status === 'ready' ? personal.space : null;
  if (explicit && sameId(explicit.userId, user.id)) {
    const chosen = organizations.find((o) => sameId(o.id, explicit.organization));
    if (chosen) return { kind: 'select', explicit: true, space: { organization: chosen.id, role: chosen.role, name: chosen.name, personal: sameId(chosen.id, own?.organization) } };
  }
  if (own && binding && sameId(binding.userId, user.id) && sameId(binding.organization, own.organization)) {
    return { kind: 'select', explicit: false, space: { organization: own.organization, role: 'owner', name: '', personal: true } };
  }
  if (own) return { kind: 'select', explicit: false, space: { organization: own.organization, role: 'owner', name: '', personal: true } };
  return { kind: 'select', explicit: false, space: null };
}

/** The account's organisations other than the personal space. */
export function previousSpaces(session: CloudAccountSession | null, personal: PersonalSpaceState | undefined): CloudAccountSession['organizations'] {
  const own = personal?.status === 'ready' ? personal.space?.organization : undefined;
  return (session?.organizations ?? []).filter((o) => !sameId(o.id, own));
}

export interface CloudOrgContext {
  readonly organization: string;
  readonly userId: string;
  readonly role: CloudRole;
  readonly config: CloudConfig | null;
}

export interface ContextInputs {
  readonly store: CloudSessionState;
  readonly selected: SelectedSpace | null;
  readonly personal: PersonalSpaceState | undefined;
  readonly stepPending: boolean;
  readonly serviceEnabled: boolean;
}

/** The context handed to the planner, or null unless every condition holds. */
export function orgContextOf({ store, selected, personal, stepPending, serviceEnabled }: ContextInputs): CloudOrgContext | null {
  if (!store.user || !selected || !serviceEnabled || stepPending || store.status !== 'signedIn' || !organizationsAvailable(store.session)) return null;
  if (selected.personal && (personal?.status !== 'ready' || !sameId(personal.space?.organization, selected.organization))) return null;
  return { organization: selected.organization, userId: store.user.id, role: selected.role, config: store.config };
}

// ---------------------------------------------------------------- members

export const MEMBERS_MAX = 1000;
const EMAIL_MAX = 320;
const DATE_TEXT_MAX = 64;

export interface SpaceMember {
  readonly userId: string;
  readonly role: CloudRole;
  readonly email: string;
}

export interface SpaceInvite {
  readonly id: string;
  readonly role: 'editor' | 'viewer' | 'loader';
  readonly email: string;
  readonly expiresAt: string;
  readonly createdAt: string | null;
  /** The author's e-mail, "deleted" for a deleted account, or null when unknown. */
  readonly author: string | 'deleted' | null;
}

export interface SpaceMembers {
  readonly members: readonly SpaceMember[];
  readonly invites: readonly SpaceInvite[];
}

const ROLES: readonly string[] = ['owner', 'editor', 'loader', 'viewer'];
const INVITE_ROLES: readonly string[] = ['editor', 'viewer', 'loader'];
const isEmail = (value: unknown): value is string => typeof value === 'string' && value.length >= 1 && value.length <= EMAIL_MAX;
const isDateText = (value: unknown): value is string => typeof value === 'string' && value.length <= DATE_TEXT_MAX && Number.isFinite(Date.parse(value));
const rowsOf = (value: unknown): readonly unknown[] => (Array.isArray(value) ? value.slice(0, MEMBERS_MAX) : []);
const recordOf = (value: unknown): Record<string, unknown> | null => (value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null);

/** The members answer, read leniently: rows that break a rule are dropped, at most 1,000 of each kind. */
export function readMembers(value: unknown): SpaceMembers {
  const body = recordOf(value) ?? {};
  const seen = new Set<string>();
  const members: SpaceMember[] = [];
  for (const row of rowsOf(body.members)) {
    const r = recordOf(row);
    if (!r || !isUuid(r.userId) || typeof r.role !== 'string' || !ROLES.includes(r.role) || !isEmail(r.email)) continue;
    const key = r.userId.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    members.push({ userId: r.userId, role: r.role as CloudRole, email: r.email });
  }
  const ids = new Set<string>();
  const invites: SpaceInvite[] = [];
  for (const row of rowsOf(body.invites)) {
    const r = recordOf(row);
    if (!r || !isUuid(r.id) || typeof r.role !== 'string' || !INVITE_ROLES.includes(r.role) || !isEmail(r.email) || !isDateText(r.expiresAt)) continue;
    const key = r.id.toLowerCase();
    if (ids.has(key)) continue;
    ids.add(key);
    const author = isEmail(r.createdByEmail) ? r.createdByEmail : r.createdBy === null ? 'deleted' : null;
    invites.push({ id: r.id, role: r.role as SpaceInvite['role'], email: r.email, expiresAt: r.expiresAt, createdAt: isDateText(r.createdAt) ? r.createdAt : null, author });
  }
  return { members, invites };
}

export const memberTexts = Object.freeze({
  failed: msg('Не удалось загрузить участников. Локальные данные и облачные копии не изменены.'),
  forbidden: cloudErrorTexts.forbidden,
  limit: cloudErrorTexts.limit,
});

export function membersErrorText(error: unknown): string {
  const status = error instanceof CloudHttpError ? error.status : 0;
  if (status === 403) return memberTexts.forbidden;
  if (status === 429) return memberTexts.limit;
  return memberTexts.failed;
}

export type MembersState =
  | { readonly status: 'closed' }
  | { readonly status: 'loading' }
  | { readonly status: 'error'; readonly error: string }
  | { readonly status: 'ready'; readonly data: SpaceMembers };

// ---------------------------------------------------------------- the model

export interface SpacesState {
  readonly selected: SelectedSpace | null;
  readonly explicit: ExplicitChoice | null;
  /** Keyed by user id in lower case. */
  readonly personal: ReadonlyMap<string, PersonalSpaceState>;
  /** The user the state was made for; a change resets it. */
  readonly rememberedUser: string | null;
  readonly members: MembersState;
  readonly connecting: boolean;
  /** Catalogue key of the last failure of a connect. */
  readonly error: string;
}

export const INITIAL_SPACES: SpacesState = Object.freeze<SpacesState>({
  selected: null,
  explicit: null,
  personal: new Map(),
  rememberedUser: null,
  members: { status: 'closed' },
  connecting: false,
  error: '',
});

export interface SpacesPorts {
  readonly request: CloudRequest;
  readonly store: { get(): CloudSessionState; subscribe(listener: () => void): () => void };
  readonly stepPending: () => boolean;
  readonly serviceEnabled: () => boolean;
  /** The stored sync binding's user and space, or null. */
  readonly binding: () => BindingSpace | null;
  /** Forgets the sync binding (engine and stored). */
  readonly forgetBinding: () => void;
  /** A change of user, space or role: the copy state starts over. */
  readonly resetCopy: () => void;
}

export class CloudSpacesModel {
  private current: SpacesState = INITIAL_SPACES;
  private readonly listeners = new Set<() => void>();
  private personalAbort: { user: string; abort: AbortController } | null = null;
  private membersAbort: AbortController | null = null;
  /** The first selection after a sign-in keeps the binding of its user. */
  private firstSelection = true;
  private stop: (() => void) | null = null;

  constructor(private readonly ports: SpacesPorts) {}

  get state(): SpacesState {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** Follows the store; returns the stop. */
  start(): () => void {
    this.stop ??= this.ports.store.subscribe(() => this.update());
    this.update();
    return () => this.dispose();
  }

  dispose(): void {
    this.stop?.();
    this.stop = null;
    this.personalAbort?.abort.abort();
    this.membersAbort?.abort();
    this.listeners.clear();
  }

  private set(patch: Partial<SpacesState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  personalOf(userId: string | null | undefined): PersonalSpaceState | undefined {
    return userId ? this.current.personal.get(userId.toLowerCase()) : undefined;
  }

  private setPersonal(userId: string, state: PersonalSpaceState): void {
    const personal = new Map(this.current.personal);
    personal.set(userId.toLowerCase(), state);
    this.set({ personal });
  }

  /** Re-runs the personal space read and the choice of space. */
  update(): void {
    const store = this.ports.store.get();
    const userId = store.user?.id ?? null;
    if (userId !== null && this.current.rememberedUser !== null && !sameId(userId, this.current.rememberedUser)) this.userChanged();
    if (userId !== null && this.current.rememberedUser === null) {
      this.firstSelection = true;
      this.set({ rememberedUser: userId });
    }
    this.readPersonalWhenDue();
    this.choose();
  }

  private userChanged(): void {
    this.personalAbort?.abort.abort();
    this.personalAbort = null;
    this.membersAbort?.abort();
    this.firstSelection = true;
    this.ports.forgetBinding();
    this.ports.resetCopy();
    this.set({ ...INITIAL_SPACES, personal: new Map(), rememberedUser: this.ports.store.get().user?.id ?? null });
  }

  private readPersonalWhenDue(): void {
    const store = this.ports.store.get();
    const user = store.user;
    if (!user || this.ports.stepPending() || !this.ports.serviceEnabled() || store.status !== 'signedIn' || !organizationsAvailable(store.session)) return;
    if (this.personalOf(user.id) !== undefined) return;
    void this.readPersonal();
  }

  /** GET /personal-space for the signed-in user; a newer read or another user cancels an older one. */
  async readPersonal(): Promise<void> {
    const user = this.ports.store.get().user;
    if (!user) return;
    this.personalAbort?.abort.abort();
    const abort = new AbortController();
    this.personalAbort = { user: user.id, abort };
    this.setPersonal(user.id, { status: 'loading', space: this.personalOf(user.id)?.space ?? null });
    try {
      const space = readPersonalSpace(await this.ports.request('/personal-space', { signal: abort.signal }));
      if (abort.signal.aborted) return;
      this.setPersonal(user.id, { status: 'ready', space });
    } catch (error) {
      if (abort.signal.aborted || isAbort(error)) return;
      this.setPersonal(user.id, { status: 'error', space: null });
    } finally {
      if (this.personalAbort?.abort === abort) this.personalAbort = null;
    }
    this.choose();
  }

  /** "Connect personal cloud". */
  async connect(): Promise<void> {
    const user = this.ports.store.get().user;
    if (!user || this.current.connecting) return;
    this.set({ connecting: true, error: '' });
    try {
      const space = readPersonalSpace(await this.ports.request('/personal-space', { method: 'POST', body: { expectedUserId: user.id } }));
      if (!space) throw invalidSpace();
      if (!sameId(this.ports.store.get().user?.id, user.id)) return;
      this.setPersonal(user.id, { status: 'ready', space });
      this.set({ explicit: null });
      this.choose();
    } catch (error) {
      if (!isAbort(error)) this.set({ error: cloudErrorText(error, 'organization') });
    } finally {
      this.set({ connecting: false });
    }
  }

  /** Choosing a previous space sets the explicit choice; an empty choice returns to the personal cloud. */
  choosePrevious(organization: string): void {
    const user = this.ports.store.get().user;
    if (!user) return;
    this.set({ explicit: organization === '' ? null : { userId: user.id, organization }, members: { status: 'closed' } });
    this.choose();
  }

  returnToPersonal(): void {
    this.choosePrevious('');
  }

  private choose(): void {
    const store = this.ports.store.get();
    const decision = chooseSpace({
      store,
      stepPending: this.ports.stepPending(),
      personal: this.personalOf(store.user?.id),
      explicit: this.current.explicit,
      binding: this.ports.binding(),
    });
    if (decision.kind === 'keep') return;
    if (decision.kind === 'clear') {
      if (this.current.selected !== null) this.ports.resetCopy();
      this.membersAbort?.abort();
      if (decision.forget) {
        this.personalAbort?.abort.abort();
        this.personalAbort = null;
        this.ports.forgetBinding();
        this.firstSelection = true;
        this.set({ ...INITIAL_SPACES, personal: new Map() });
      } else if (this.current.selected !== null || this.current.members.status !== 'closed') {
        this.set({ selected: null, members: { status: 'closed' } });
      }
      return;
    }
    const before = this.current.selected;
    const next = decision.space;
    const same = before?.organization === next?.organization && before?.role === next?.role && before?.personal === next?.personal;
    if (same) return;
    this.ports.resetCopy();
    if (next !== null) {
      const binding = this.ports.binding();
      const keeps =
        binding !== null &&
        sameId(binding.userId, store.user?.id) &&
        ((this.firstSelection && before === null) || (decision.explicit && sameId(binding.organization, next.organization)));
      if (!keeps && binding !== null) this.ports.forgetBinding();
      this.firstSelection = false;
    }
    this.membersAbort?.abort();
    this.set({ selected: next, members: { status: 'closed' } });
  }

  orgContext(): CloudOrgContext | null {
    const store = this.ports.store.get();
    return orgContextOf({
      store,
      selected: this.current.selected,
      personal: this.personalOf(store.user?.id),
      stepPending: this.ports.stepPending(),
      serviceEnabled: this.ports.serviceEnabled(),
    });
  }

  /** The members section is offered for an explicitly chosen previous space to owners, editors and viewers. */
  membersOffered(): boolean {
    const selected = this.current.selected;
    return selected !== null && !selected.personal && this.current.explicit !== null && selected.role !== 'loader';
  }

  async loadMembers(): Promise<void> {
    const selected = this.current.selected;
    if (!selected || !this.membersOffered()) return;
    this.membersAbort?.abort();
    const abort = new AbortController();
    this.membersAbort = abort;
    this.set({ members: { status: 'loading' } });
    try {
      const data = readMembers(await this.ports.request('/members', { organization: selected.organization, signal: abort.signal }));
      if (!abort.signal.aborted) this.set({ members: { status: 'ready', data } });
    } catch (error) {
      if (!abort.signal.aborted && !isAbort(error)) this.set({ members: { status: 'error', error: membersErrorText(error) } });
    } finally {
      if (this.membersAbort === abort) this.membersAbort = null;
    }
  }

  /** A two-factor change or an account change: forget the selection and read the personal space again. */
  resetAfterMfa(): void {
    this.ports.forgetBinding();
    this.ports.resetCopy();
    const user = this.ports.store.get().user;
    const personal = new Map(this.current.personal);
    if (user) personal.delete(user.id.toLowerCase());
    this.set({ selected: null, members: { status: 'closed' }, personal });
    this.update();
  }
}
