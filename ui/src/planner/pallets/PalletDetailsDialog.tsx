// The details of one pallet row: its name, what it carries, its balance and
// drawing, and the two things a user may add to it, the measured support area
// and a note. The assembly itself is never edited here.
import { useState } from 'react';
import type { CargoItem, PalletRecord, PlanningEngine } from '../../engine';
import { translate } from '../../i18n';
import { Modal } from '../../shell';
import { MetricInput, useMeasurements } from '../../units';
import { PALLET_TEXTS } from './messages';
import { DIGITS, PalletBalanceSummary, PalletContents, PalletFigures, PalletPreview } from './PalletViews';
import './pallets.css';

export const NAME_MAX = 160;
export const NOTE_MAX = 1000;

export interface PalletDetailsDialogProps {
  /** A pallet row. */
  readonly cargo: CargoItem;
  readonly disabled: boolean;
  readonly onSave: (row: CargoItem) => void;
  readonly onClose: () => void;
  readonly engine: PlanningEngine;
}

export interface PalletDetailsDraft {
  readonly name: string;
  readonly note: string;
  /** cm²; null when not confirmed. */
  readonly bearingArea: number | null;
}

/** The row as saved: the trimmed name, the note and the support area (none when empty); or the refusal's text. */
export function palletDetailsRow(engine: PlanningEngine, cargo: CargoItem, draft: PalletDetailsDraft): { row: CargoItem } | { error: string } {
  const { bearingArea: _previous, ...rest } = cargo;
  const row: CargoItem = {
    ...rest,
    name: draft.name.trim(),
    note: draft.note,
    ...(draft.bearingArea === null ? {} : { bearingArea: draft.bearingArea }),
  };
  return engine.isValidPalletRow(row) ? { row } : { error: PALLET_TEXTS.bearingInvalid };
}

export function PalletDetailsDialog({ cargo, disabled, onSave, onClose, engine }: PalletDetailsDialogProps) {
  const [draft, setDraft] = useState<PalletDetailsDraft>(() => ({ name: cargo.name, note: cargo.note, bearingArea: cargo.bearingArea ?? null }));
  const [error, setError] = useState('');
  const m = useMeasurements();
  const pallet = cargo.pallet as PalletRecord;
  const change = (fields: Partial<PalletDetailsDraft>) => {
    setDraft((before) => ({ ...before, ...fields }));
    setError('');
  };
  const save = () => {
    const answer = palletDetailsRow(engine, cargo, draft);
    if ('error' in answer) setError(answer.error);
    else onSave(answer.row);
  };
  return (
    <Modal title={translate(PALLET_TEXTS.detailsTitle)} wide onClose={onClose}>
      <div className="pallet-dialog" data-testid="pallet-details">
        <label className="pallet-dialog__field">
          <span>{translate(PALLET_TEXTS.name)}</span>
          <input required maxLength={NAME_MAX} value={draft.name} disabled={disabled} onChange={(event) => change({ name: event.target.value })} />
        </label>
        <PalletFigures row={cargo} pallet={pallet} />
        <PalletBalanceSummary pallet={pallet} engine={engine} />
        <PalletPreview pallet={pallet} />
        <PalletContents pallet={pallet} />
        <p className="pallet-dialog__note">{translate(PALLET_TEXTS.linked)}</p>
        <label className="pallet-dialog__field">
          <span>
            {translate(PALLET_TEXTS.bearingArea)}, {m.u('area')}
          </span>
          <MetricInput
            data-field="bearingArea"
            quantity="area"
            value={draft.bearingArea}
            min={0}
            max={cargo.length * cargo.width}
            precision={DIGITS}
            disabled={disabled}
            placeholder={translate(PALLET_TEXTS.notConfirmed)}
            onChange={(value) => change({ bearingArea: value })}
          />
          <small>{translate(PALLET_TEXTS.bearingHint)}</small>
        </label>
        <label className="pallet-dialog__field">
          <span>{translate(PALLET_TEXTS.note)}</span>
          <textarea maxLength={NOTE_MAX} value={draft.note} disabled={disabled} onChange={(event) => change({ note: event.target.value })} />
        </label>
        {error !== '' ? (
          <p className="pallet-dialog__message" role="alert">
            {translate(error)}
          </p>
        ) : null}
        <div className="pallet-dialog__footer">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate(PALLET_TEXTS.close)}
          </button>
          <button
            type="button"
            className="planner-button planner-button--primary"
            data-testid="pallet-details-save"
            disabled={disabled || draft.name.trim() === ''}
            onClick={save}
          >
            {translate(PALLET_TEXTS.save)}
          </button>
        </div>
      </div>
    </Modal>
  );
}
