// Messages of the form's own beside each field the browser's constraint
// check refuses, in place of the browser's bubble, which points at a field
// that may be scrolled out of view. A form using them sets noValidate, calls
// `check` on submit and `follow` on every input; the first refused field is
// brought into view and focused.
import { useCallback, useState } from 'react';
import { currentLocale, msg, translate } from '../../i18n';

const FIELD_TEXTS = {
  required: msg('Заполните это поле.'),
  number: msg('Введите число.'),
  between: msg('Введите число от {p0} до {p1}.'),
  atLeast: msg('Введите число не меньше {p0}.'),
  atMost: msg('Введите число не больше {p0}.'),
  wholeBetween: msg('Введите целое число от {p0} до {p1}.'),
  whole: msg('Введите целое число.'),
} as const;

type Checked = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/** A field's message as a source text and its values, so it is shown in the language of the moment. */
export interface FieldMessage {
  readonly key: string;
  readonly params?: Readonly<Record<string, number>>;
}

/** The message in the current language, its bounds written as the language writes numbers. */
export function fieldMessageText(message: FieldMessage): string {
  if (message.params === undefined) return translate(message.key);
  const format = new Intl.NumberFormat(currentLocale(), { maximumFractionDigits: 2 });
  return translate(message.key, Object.fromEntries(Object.entries(message.params).map(([name, value]) => [name, format.format(value)])));
}

const same = (a: FieldMessage | undefined, b: FieldMessage | null): boolean =>
  a === undefined ? b === null : b !== null && a.key === b.key && JSON.stringify(a.params) === JSON.stringify(b.params);

const bound = (text: string): number | null => {
  const value = text === '' ? Number.NaN : Number(text);
  return Number.isFinite(value) ? value : null;
};

/** The message a refused field shows; null for a field the check accepts. */
export function fieldMessage(field: Checked): FieldMessage | null {
  const validity = field.validity;
  if (validity.valid) return null;
  if (validity.valueMissing) return { key: FIELD_TEXTS.required };
  if (validity.badInput) return { key: FIELD_TEXTS.number };
  const min = field instanceof HTMLInputElement ? bound(field.min) : null;
  const max = field instanceof HTMLInputElement ? bound(field.max) : null;
  const whole = field instanceof HTMLInputElement && field.step !== '' && field.step !== 'any' && Number.isInteger(Number(field.step));
  if (whole && min !== null && max !== null) return { key: FIELD_TEXTS.wholeBetween, params: { p0: min, p1: max } };
  if (validity.stepMismatch) return { key: FIELD_TEXTS.whole };
  if (min !== null && max !== null) return { key: FIELD_TEXTS.between, params: { p0: min, p1: max } };
  if (min !== null) return { key: FIELD_TEXTS.atLeast, params: { p0: min } };
  if (max !== null) return { key: FIELD_TEXTS.atMost, params: { p0: max } };
  // Any other refusal (none of this interface's fields has one) in the browser's own words.
  return { key: field.validationMessage };
}

const checkable = (element: Element): element is Checked =>
  (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement) && element.name !== '' && element.willValidate;

export interface FieldErrors {
  /** Messages shown, by field name. */
  readonly shown: ReadonlyMap<string, FieldMessage>;
  /** Names of the fields refused now, shown or not (derived figures read it). */
  readonly refused: ReadonlySet<string>;
  /** Checks every named field; shows each refusal and answers the first refused field, or null. */
  check(form: HTMLFormElement): Checked | null;
  /** After an input: follows that field's refusal, and updates its message once one is shown (or it was left). */
  follow(field: EventTarget, show?: boolean): void;
}

export function useFieldErrors(): FieldErrors {
  const [shown, setShown] = useState<ReadonlyMap<string, FieldMessage>>(new Map());
  const [refused, setRefused] = useState<ReadonlySet<string>>(new Set());

  const check = useCallback((form: HTMLFormElement) => {
    const messages = new Map<string, FieldMessage>();
    let first: Checked | null = null;
    for (const element of form.elements) {
      if (!checkable(element)) continue;
      const message = fieldMessage(element);
      if (message === null) continue;
      messages.set(element.name, message);
      first ??= element;
    }
    setShown(messages);
    setRefused(new Set(messages.keys()));
    return first;
  }, []);

  const follow = useCallback((target: EventTarget, show = false) => {
    if (!(target instanceof Element) || !checkable(target)) return;
    const { name } = target;
    const message = fieldMessage(target);
    setRefused((current) => {
      if ((message !== null) === current.has(name)) return current;
      const next = new Set(current);
      if (message === null) next.delete(name);
      else next.add(name);
      return next;
    });
    setShown((current) => {
      if (!show && !current.has(name)) return current;
      if (same(current.get(name), message)) return current;
      const next = new Map(current);
      if (message === null) next.delete(name);
      else next.set(name, message);
      return next;
    });
  }, []);

  return { shown, refused, check, follow };
}

/** Brings a refused field into view in its scrolling dialog or page and gives it the focus. */
export function revealField(field: HTMLElement): void {
  field.scrollIntoView({ block: 'center' });
  field.focus({ preventScroll: true });
}
