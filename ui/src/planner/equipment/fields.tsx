// Small labelled fields the equipment editors share.
import type { ReactNode } from 'react';
import { translate } from '../../i18n';
import { MetricInput, useMeasurements, type Quantity } from '../../units';

export interface QuantityFieldProps {
  readonly label: string;
  readonly value: number | null | undefined;
  readonly quantity: Quantity;
  readonly onChange: (value: number | null) => void;
  readonly min?: number;
  readonly max?: number;
  readonly step?: number;
  readonly required?: boolean;
  readonly placeholder?: string;
  readonly disabled: boolean;
  readonly name?: string;
  readonly hint?: ReactNode;
}

/** A metric input with its label and unit; the label is a source text. */
export function QuantityField({ label, hint, quantity, ...input }: QuantityFieldProps) {
  const { u } = useMeasurements();
  return (
    <label className="equipment-field">
      <span className="equipment-field__label">
        {translate(label)}, {u(quantity)}
      </span>
      <MetricInput quantity={quantity} step={input.step ?? 0.1} {...input} />
      {hint ? <small className="equipment-field__hint">{hint}</small> : null}
    </label>
  );
}

/** A plain number (a percentage) where empty means null. */
export function NumberField(props: {
  readonly label: string;
  readonly value: number | null;
  readonly onChange: (value: number | null) => void;
  readonly min: number;
  readonly max: number;
  readonly placeholder: string;
  readonly disabled: boolean;
  readonly suffix?: string;
}) {
  return (
    <label className="equipment-field">
      <span className="equipment-field__label">
        {translate(props.label)}
        {props.suffix ? `, ${props.suffix}` : ''}
      </span>
      <input
        type="number"
        step="any"
        min={props.min}
        max={props.max}
        disabled={props.disabled}
        placeholder={translate(props.placeholder)}
        defaultValue={props.value ?? ''}
        onChange={(event) => {
          const text = event.target.value.trim();
          if (text === '') return props.onChange(null);
          const value = Number(text);
          if (Number.isFinite(value)) props.onChange(value);
        }}
      />
    </label>
  );
}
