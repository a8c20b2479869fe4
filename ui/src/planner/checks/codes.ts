// External unit codes as the panel shows and changes them: the bindings of
// one vehicle, codes bound more than once, the identifiers with one binding
// put in or taken out, and the code dialog's steps as the user types.
import type { Plan, PlanningEngine, UnitBinding, UnitIdentifiers } from '../../engine';
import { translate } from '../../i18n';
import { CODES } from './texts';

const codeKey = (binding: Pick<UnitBinding, 'kind' | 'value'>) => `${binding.kind}\u0000${binding.value}`;

/** Bindings of units placed in vehicle `index`, and of units not placed at all (shown under every vehicle). */
export function shownBindings(identifiers: UnitIdentifiers | undefined, plan: Plan | undefined, index: number): readonly UnitBinding[] {
  if (!identifiers) return [];
  const vehicles = new Map((plan?.placements ?? []).map((placement) => [placement.unitId, placement.container]));
  return identifiers.bindings.filter((binding) => {
    const vehicle = vehicles.get(binding.unitId);
    return vehicle === undefined || vehicle === index;
  });
}

/** Whether the same kind and value is bound to more than one unit. */
export function ambiguousCodes(identifiers: UnitIdentifiers | undefined): (binding: UnitBinding) => boolean {
  const counts = new Map<string, number>();
  for (const binding of identifiers?.bindings ?? []) counts.set(codeKey(binding), (counts.get(codeKey(binding)) ?? 0) + 1);
  return (binding) => (counts.get(codeKey(binding)) ?? 0) > 1;
}

/** The identifiers with `binding` replacing the binding of its unit, or appended. */
export function withBinding(identifiers: UnitIdentifiers | undefined, binding: UnitBinding): UnitIdentifiers {
  const bindings = identifiers?.bindings ?? [];
  const known = bindings.some((candidate) => candidate.unitId === binding.unitId);
  return { version: 1, bindings: known ? bindings.map((candidate) => (candidate.unitId === binding.unitId ? binding : candidate)) : [...bindings, binding] };
}

export function withoutBinding(identifiers: UnitIdentifiers, unitId: string): UnitIdentifiers {
  return { version: 1, bindings: identifiers.bindings.filter((binding) => binding.unitId !== unitId) };
}

/** Units of vehicle `index` without a code, in placement order. */
export function unitsWithoutCode(plan: Plan | undefined, index: number, identifiers: UnitIdentifiers | undefined): readonly string[] {
  const coded = new Set((identifiers?.bindings ?? []).map((binding) => binding.unitId));
  return (plan?.placements ?? []).filter((placement) => placement.container === index && !coded.has(placement.unitId)).map((placement) => placement.unitId);
}

export const KIND_LABELS: Record<UnitBinding['kind'], string> = { sscc: CODES.sscc, barcode: CODES.barcode };

/** The code dialog's input: the unit, the kind, the text as typed and whether Enter validated it. */
export interface CodeInput {
  readonly unitId: string;
  readonly kind: UnitBinding['kind'];
  readonly text: string;
  /** Enter (or a scanner's) validated the text as it stands. */
  readonly validated: boolean;
}

export type CodeEvent =
  | { readonly type: 'unit'; readonly unitId: string }
  | { readonly type: 'kind'; readonly kind: UnitBinding['kind'] }
  | { readonly type: 'text'; readonly text: string }
  | { readonly type: 'enter' };

/** The next input after an event: typing or a new kind asks for validation again; Enter validates and never saves. */
export function codeStep(input: CodeInput, event: CodeEvent): CodeInput {
  switch (event.type) {
    case 'unit':
      return { ...input, unitId: event.unitId, validated: false };
    case 'kind':
      return { ...input, kind: event.kind, validated: false };
    case 'text':
      return { ...input, text: event.text, validated: false };
    case 'enter':
      return { ...input, validated: true };
  }
}

export interface CodeFeedback {
  /** The canonical binding, when the text is a valid code of its kind. */
  readonly binding: UnitBinding | null;
  /** A source text with parameters, in display order. */
  readonly messages: readonly { readonly text: string; readonly params?: Readonly<Record<string, string>>; readonly tone: 'info' | 'warning' }[];
}

/** What the dialog says about the input: the preview, the validation outcome and codes already bound elsewhere. */
export function codeFeedback(engine: Pick<PlanningEngine, 'parseUnitCode'>, input: CodeInput, identifiers: UnitIdentifiers | undefined): CodeFeedback {
  if (input.text.trim() === '') return { binding: null, messages: [] };
  const parsed = engine.parseUnitCode(input.kind, input.text);
  if (parsed.status === 'invalid') return { binding: null, messages: input.validated ? [{ text: parsed.reason, tone: 'warning' }] : [] };
  const binding: UnitBinding = { unitId: input.unitId, kind: parsed.kind, value: parsed.value };
  const messages: CodeFeedback['messages'][number][] = [{ text: CODES.toSave, params: { p0: translate(KIND_LABELS[parsed.kind]), p1: parsed.value }, tone: 'info' }];
  if (input.validated) messages.push({ text: CODES.validated, tone: 'info' });
  const others = (identifiers?.bindings ?? []).filter((other) => other.unitId !== input.unitId && other.kind === parsed.kind && other.value === parsed.value);
  if (others.length > 0) messages.push({ text: CODES.taken, params: { p0: others.map((other) => other.unitId).join(', ') }, tone: 'warning' });
  return { binding, messages };
}
