// A number field that keeps stored (metric) units while showing and taking
// the current display units.
import { useEffect, useRef, useState, type ChangeEvent, type InputHTMLAttributes, type KeyboardEvent } from 'react';
import { useUnitSystem } from './context';
import {
  formatQuantityInput,
  parseQuantityInput,
  roundTo,
  toDisplayUnits,
  fromDisplayUnits,
  unitStep,
  type Quantity,
  type UnitSystem,
} from './units';

type Passed = Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'min' | 'max' | 'step' | 'type' | 'defaultValue'>;

export interface MetricInputProps extends Passed {
  value: number | null | undefined;
  quantity: Quantity;
  onChange: (value: number | null) => void;
  min?: number | undefined;
  max?: number | undefined;
  step?: number | undefined;
  unitSystem?: UnitSystem | undefined;
  precision?: number | undefined;
}

const NOT_EMITTED = Symbol('not emitted');

function sameValue(a: number | null | undefined, b: number | null | undefined): boolean {
  const missingA = a === null || a === undefined;
  const missingB = b === null || b === undefined;
  return missingA || missingB ? missingA && missingB : a === b;
}

export function MetricInput(props: MetricInputProps) {
  const { value, quantity, onChange, min, max, step, unitSystem, precision = 6, onKeyDown, required, inputMode, ...rest } = props;
  const fromContext = useUnitSystem();
  const system = unitSystem ?? fromContext;
  const [text, setText] = useState(() => formatQuantityInput(value, quantity, system, { precision, min, max }));
  const emitted = useRef<number | null | typeof NOT_EMITTED>(NOT_EMITTED);
  const previous = useRef({ value, quantity, system, precision, min, max });

  useEffect(() => {
    const before = previous.current;
    previous.current = { value, quantity, system, precision, min, max };
    if (before.value === value && before.quantity === quantity && before.system === system && before.precision === precision && before.min === min && before.max === max) return;
    const onlyValue =
      before.quantity === quantity && before.system === system && before.precision === precision && before.min === min && before.max === max;
    // The parent echoing what was just typed must not rewrite a half-typed "1,".
    const echo = onlyValue && emitted.current !== NOT_EMITTED && sameValue(emitted.current, value);
    if (!echo) setText(formatQuantityInput(value, quantity, system, { precision, min, max }));
    emitted.current = NOT_EMITTED;
  }, [value, quantity, system, precision, min, max]);

  const displayMin = min === undefined ? undefined : toDisplayUnits(min, quantity, system);
  const displayMax = max === undefined ? undefined : toDisplayUnits(max, quantity, system);

  const accept = (next: string, badInput: boolean) => {
    setText(next);
    if (badInput) return;
    const parsed = parseQuantityInput(next, quantity, system);
    if (parsed.kind === 'invalid') return;
    if (parsed.kind === 'empty') {
      if (required) return;
      emitted.current = null;
      onChange(null);
      return;
    }
    emitted.current = parsed.value;
    onChange(parsed.value);
  };

  const handleChange = (event: ChangeEvent<HTMLInputElement>) => {
    accept(event.target.value, event.target.validity?.badInput === true);
  };

  const handleKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    onKeyDown?.(event);
    if (event.defaultPrevented || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    if (rest.readOnly || rest.disabled) return;
    event.preventDefault();
    const parsed = parseQuantityInput(text, quantity, system);
    const current = parsed.kind === 'value' ? toDisplayUnits(parsed.value, quantity, system) : 0;
    const delta = system === 'metric' && step !== undefined ? step : unitStep(quantity, system);
    let next = current + (event.key === 'ArrowUp' ? delta : -delta);
    if (displayMin !== undefined) next = Math.max(next, displayMin);
    if (displayMax !== undefined) next = Math.min(next, displayMax);
    const rounded = roundTo(next, Math.min(12, Math.max(0, Math.trunc(precision))));
    // Rounding must not carry the value back over the bound it was clamped to.
    const outside = (displayMin !== undefined && rounded < displayMin) || (displayMax !== undefined && rounded > displayMax);
    next = outside ? next : rounded;
    const nextText = String(next);
    setText(nextText);
    const stored = fromDisplayUnits(next, quantity, system);
    if (!Number.isFinite(stored)) return;
    emitted.current = stored;
    onChange(stored);
  };

  return (
    <input
      {...rest}
      type="number"
      inputMode={inputMode ?? 'decimal'}
      step="any"
      required={required}
      data-unit-system={system}
      data-quantity={quantity}
      min={displayMin}
      max={displayMax}
      value={text}
      onChange={handleChange}
      onKeyDown={handleKeyDown}
    />
  );
}
