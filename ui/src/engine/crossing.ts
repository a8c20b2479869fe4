// How a call crosses to the engine: the checked JSON text of each record,
// written once per object (records are immutable values), the answer read
// through its strict shape, constants asked once, the time and random bytes
// of new records from the hooks, and the engine's messages as texts. The
// facade's operations are built on it (record-operations.ts, facade.ts).
import type * as z from 'zod';
import * as shape from './answers';
import { readAnswer } from './answers';
import { Engine, EngineFailure, engineJson, NonFiniteNumberError, valueOf } from './runtime';
import { messageText, PlanningRefusal, type MessageRenderer } from './messages';
import type { EngineMessage, Placement, Plan, Project } from './records';

export interface EngineHooks {
  /** The current time, ISO 8601. */
  readonly now: () => string;
  /** `length` cryptographically secure random bytes. */
  readonly random: (length: number) => Uint8Array;
}

export const systemHooks: EngineHooks = {
  now: () => new Date().toISOString(),
  random: (length) => crypto.getRandomValues(new Uint8Array(length)),
};

/** Random bytes the engine turns into one UUID. */
const UUID_BYTES = 16;

/** Random bytes as the engine takes them: lower-case hexadecimal text. */
export const hexOf = (bytes: Uint8Array): string => Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');

export abstract class EngineCrossing {
  protected readonly projectTexts = new WeakMap<Project, string>();
  protected readonly unitTexts = new WeakMap<readonly Placement[], string>();
  protected readonly planTexts = new WeakMap<Plan, string>();
  protected renderedKeys: ReadonlySet<string> | undefined;
  protected catalogTextSet: ReadonlySet<string> | undefined;
  protected readonly constants = new Map<string, unknown>();
  protected readonly known = new Map<string, boolean>();

  /**
   * `render` renders the messages the engine marks as rendered (page: current
   * language; worker: English); `hooks` give the time and random bytes of new
   * records.
   */
  constructor(
    readonly engine: Engine,
    protected readonly render: MessageRenderer,
    protected readonly hooks: EngineHooks = systemHooks,
  ) {}

  hasOperation(op: string): boolean {
    let known = this.known.get(op);
    if (known === undefined) {
      const answer = this.engine.callText(op, 'null');
      known = answer.ok || answer.error.message !== `unknown operation: ${op}`;
      this.known.set(op, known);
    }
    return known;
  }

  /** Engine messages as texts: rendered ones with this facade's renderer, the rest as source texts. */
  texts(messages: readonly EngineMessage[]): string[] {
    const rendered = this.renderedSet();
    return messages.map((m) => messageText({ ...m, rendered: rendered.has(m.key) }, this.render));
  }

  /** The project's checked JSON text, written once per project object. */
  projectText(project: Project): string {
    let text = this.projectTexts.get(project);
    if (text === undefined) {
      text = engineJson(project);
      this.projectTexts.set(project, text);
    }
    return text;
  }

  protected planText(plan: Plan): string {
    let text = this.planTexts.get(plan);
    if (text === undefined) {
      text = engineJson(plan);
      this.planTexts.set(plan, text);
    }
    return text;
  }

  protected unitsText(units: readonly Placement[]): string {
    let text = this.unitTexts.get(units);
    if (text === undefined) {
      text = engineJson(units);
      this.unitTexts.set(units, text);
    }
    return text;
  }

  protected run<T>(op: string, requestText: string, schema: z.ZodType<T>): T {
    return readAnswer(op, schema, valueOf(op, this.engine.callText(op, requestText)));
  }

  protected runWithProgress<T>(op: string, requestText: string, onProgress: (count: number) => void, schema: z.ZodType<T>): T {
    return readAnswer(op, schema, valueOf(op, this.engine.callTextWithProgress(op, requestText, onProgress)));
  }

  /** The answer of an operation without a request whose answer never changes, asked once. */
  protected constant<T>(op: string, schema: z.ZodType<T>): T {
    if (!this.constants.has(op)) this.constants.set(op, this.run(op, '{}', schema));
    return this.constants.get(op) as T;
  }

  protected refusalOr<T extends object>(answer: T | { messages: EngineMessage[] }): T {
    if ('messages' in answer && Array.isArray(answer.messages)) throw new PlanningRefusal(this.texts(answer.messages));
    return answer as T;
  }

  protected check(op: string, member: string, value: unknown, more = ''): boolean {
    let text: string;
    try {
      text = engineJson(value);
    } catch (error) {
      if (error instanceof NonFiniteNumberError) return false;
      throw error;
    }
    return this.run(op, `{${engineJson(member)}:${text}${more}}`, shape.answers.valid).valid;
  }

  /** `count` UUIDs' worth of random bytes as hexadecimal text. */
  protected randomHex(count: number): string {
    return hexOf(this.hooks.random(count * UUID_BYTES));
  }

  /** The "now" and "random" members of a request that makes `ids` new UUIDs at most. */
  protected seedHooks(ids: number): string {
    return `"now":${engineJson(this.hooks.now())},"random":"${this.randomHex(ids)}"`;
  }

  // The asynchronous services answer promises: a refusal or failure rejects.
  protected promised<T>(work: () => T): Promise<T> {
    try {
      return Promise.resolve(work());
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
  }

  protected renderedSet(): ReadonlySet<string> {
    if (this.renderedKeys === undefined) {
      const catalog = this.run('messages.catalog', '{}', shape.answers.catalog);
      this.renderedKeys = new Set(catalog.filter((entry) => entry.rendered).map((entry) => entry.key));
    }
    return this.renderedKeys;
  }

  /** Keys of the messages the engine renders itself (in a language it is given). */
  renderedMessageKeys(): ReadonlySet<string> {
    return this.renderedSet();
  }

  // The engine gives a refused search as a failure carrying the message's
  // text; other failures (a malformed request) carry no catalogue text.
  protected refusedAsText<T>(run: () => T): T {
    try {
      return run();
    } catch (error) {
      if (error instanceof EngineFailure && this.catalogTexts().has(error.engineMessage)) {
        throw new PlanningRefusal([error.engineMessage]);
      }
      throw error;
    }
  }

  /** Texts of the engine's messages as they leave it without parameters: source keys, English for rendered ones. */
  protected catalogTexts(): ReadonlySet<string> {
    if (this.catalogTextSet === undefined) {
      const catalog = this.run('messages.catalog', '{}', shape.answers.catalog);
      this.catalogTextSet = new Set(catalog.map((entry) => (entry.rendered ? entry.en : entry.key)));
    }
    return this.catalogTextSet;
  }
}
