// Engine messages as texts. Most leave the engine as their source text with
// the parameters filled in, to be shown later through `translate` (which
// recognises the rendering); the few the engine marks as rendered are rendered
// at once with the caller's translator: English in a worker, the current
// language on the interface thread.
import { fillPlaceholders } from '../i18n/worker';
import type { EngineMessage } from './records';

/** Renders a catalogue key with parameters; the page's `translate` or a worker's English one. */
export type MessageRenderer = (key: string, params?: Readonly<Record<string, unknown>>) => string;

export interface EngineMessageEntry extends EngineMessage {
  readonly rendered?: boolean;
}

/** The source text with its parameters filled in. */
export function sourceText(message: EngineMessage): string {
  return fillPlaceholders(message.key, message.params);
}

export function messageText(message: EngineMessageEntry, render: MessageRenderer): string {
  return message.rendered === true ? render(message.key, message.params) : sourceText(message);
}

/**
 * A planning run the engine refused (invalid project, too many units for the
 * general packer, an impossible loading order): its texts, in order and
 * without repeats, and as the error message joined by line breaks.
 */
export class PlanningRefusal extends Error {
  readonly texts: readonly string[];

  constructor(texts: readonly string[]) {
    const unique = [...new Set(texts)];
    super(unique.join('\n'));
    this.name = 'PlanningRefusal';
    this.texts = unique;
  }
}
