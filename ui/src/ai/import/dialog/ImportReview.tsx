// The review of a draft: every row with its fields, catalogue match and
// decision, the summary of what the import changes, the approval bound to
// the project and catalogue the review was made against, and the apply.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Project } from '../../../engine';
import { translate } from '../../../i18n';
import { useMeasurements } from '../../../units';
import type { ImportDraft, ImportItem } from '../draft';
import { type CatalogMatch, type CatalogState, type Difference, type ImportDecision } from '../matching';
import {
  approvalValid,
  approveImport,
  buildImportPreview,
  importBase,
  sameBase,
  type IdSource,
  type ImportApproval,
  type ImportBase,
  type ImportChecks,
  type ImportPreview,
  type PreviewRow,
} from '../review';
import { IMPORT_TEXTS } from '../texts';
import {
  cannotChoose,
  editItem,
  FIELD_TITLES,
  matchMessage,
  newDecision,
  replaceItem,
  typedNumber,
  valueWord,
  withSku,
  type ItemEdit,
} from './review-rows';
import { DIALOG_TEXTS, REVIEW_TEXTS } from './texts';

/** An approval with the key of the preview it was given for. */
export interface ReviewApproval {
  readonly approval: ImportApproval;
  readonly previewKey: string;
}

export interface ImportReviewProps {
  readonly draft: ImportDraft;
  readonly onDraft: (draft: ImportDraft) => void;
  readonly project: Project;
  readonly catalog: CatalogState;
  readonly checks: ImportChecks;
  readonly ids: IdSource;
  readonly disabled: boolean;
  readonly canApply: () => boolean;
  /** Writes the approved import; false when nothing was written. */
  readonly onApply: (preview: ImportPreview, draft: ImportDraft, approval: ReviewApproval) => Promise<boolean>;
  readonly onClose: () => void;
  /** Runs the apply as the dialog's one step; the signal fires when a newer step starts or the dialog closes. */
  readonly runStep: <T>(step: (signal: AbortSignal) => Promise<T>) => Promise<T | undefined>;
}

type Fact = string | number | boolean | null;

function useFactText() {
  const m = useMeasurements('metric');
  return (value: Fact): string => {
    const word = valueWord(value);
    if (word !== null) return translate(word);
    return typeof value === 'number' ? m.n(value, 'length', 3) : String(value);
  };
}

function NumberCell(props: {
  readonly label: string;
  readonly value: number | null;
  readonly min: number;
  readonly integer?: boolean;
  readonly disabled: boolean;
  readonly name: string;
  readonly onValue: (value: number | null) => void;
}) {
  const [text, setText] = useState(props.value === null ? '' : String(props.value));
  const shown = useRef(props.value);
  // A value set from elsewhere (a cylinder's width, a new draft) replaces the typed text.
  if (shown.current !== props.value && typedNumber(text, props.min, props.integer) !== props.value) {
    shown.current = props.value;
    setText(props.value === null ? '' : String(props.value));
  }
  return (
    <label className="import-review__field">
      <span>{translate(props.label)}</span>
      <input
        type="number"
        name={props.name}
        min={props.min}
        step={props.integer ? 1 : 'any'}
        value={text}
        placeholder={translate(REVIEW_TEXTS.unknown)}
        disabled={props.disabled}
        onChange={(event) => {
          setText(event.target.value);
          const value = typedNumber(event.target.value, props.min, props.integer);
          shown.current = value;
          props.onValue(value);
        }}
      />
    </label>
  );
}

function RuleCell(props: { readonly label: string; readonly name: string; readonly value: boolean | null; readonly disabled: boolean; readonly onValue: (value: boolean | null) => void }) {
  const choice = props.value === null ? '' : props.value ? 'yes' : 'no';
  return (
    <label className="import-review__field">
      <span>{translate(props.label)}</span>
      <select
        name={props.name}
        value={choice}
        disabled={props.disabled}
        onChange={(event) => props.onValue(event.target.value === '' ? null : event.target.value === 'yes')}
      >
        <option value="">{translate(REVIEW_TEXTS.unknown)}</option>
        <option value="yes">{translate(REVIEW_TEXTS.yes)}</option>
        <option value="no">{translate(REVIEW_TEXTS.no)}</option>
      </select>
    </label>
  );
}

function DifferenceLine({ difference }: { readonly difference: Difference }) {
  const fact = useFactText();
  return (
    <li>
      {translate(FIELD_TITLES[difference.field])}: {translate(REVIEW_TEXTS.inDraft)} {fact(difference.draft)} · {translate(REVIEW_TEXTS.inCatalog)}{' '}
      {fact(difference.catalog)}
      {difference.kind === 'filled' ? ` — ${translate(REVIEW_TEXTS.fromCatalog)}` : ''}
    </li>
  );
}

function CatalogBlock(props: {
  readonly item: ImportItem;
  readonly row: PreviewRow;
  readonly disabled: boolean;
  readonly onDecision: (decision: ImportDecision) => void;
}) {
  const { item, row, disabled } = props;
  const match: CatalogMatch = row.match;
  const message = matchMessage(match);
  const group = `import-decision-${item.key}`;
  const hinted = new Set(item.suggestions.map((suggestion) => suggestion.packageId));
  const decision = row.decision;
  return (
    <fieldset className="import-review__catalog" data-testid="import-catalog">
      <legend>{translate(REVIEW_TEXTS.catalog)}</legend>
      {message === null ? null : <p className="import-review__match">{translate(message)}</p>}
      {match.candidates.map((candidate) => {
        const blocked = cannotChoose(candidate);
        return (
          <div key={candidate.packageId} className="import-review__candidate" data-package={candidate.packageId} data-status={candidate.status}>
            <label>
              <input
                type="radio"
                name={group}
                value={candidate.packageId}
                disabled={disabled || blocked}
                checked={decision.kind === 'existing' && decision.packageId === candidate.packageId}
                onChange={() => props.onDecision({ kind: 'existing', packageId: candidate.packageId })}
              />
              <span>
                {translate(REVIEW_TEXTS.candidate, { p0: candidate.name })} ·{' '}
                {candidate.basis === 'code'
                  ? translate(REVIEW_TEXTS.codeMatched, { p0: candidate.matchedCodes.map((code) => `${code.scheme}:${code.value}`).join(', ') })
                  : translate(REVIEW_TEXTS.similarName)}
                {blocked ? ` · ${translate(REVIEW_TEXTS.cannotChoose)}` : ''}
                {hinted.has(candidate.packageId) ? ` · ${translate(REVIEW_TEXTS.hint)}` : ''}
              </span>
            </label>
            {candidate.differences.length > 0 ? (
              <ul className="import-review__differences">
                {candidate.differences.map((difference) => (
                  <DifferenceLine key={difference.field} difference={difference} />
                ))}
              </ul>
            ) : null}
          </div>
        );
      })}
      <div className="import-review__candidate" data-package="new">
        <label>
          <input
            type="radio"
            name={group}
            value="new"
            disabled={disabled}
            checked={decision.kind === 'new'}
            onChange={() => props.onDecision(newDecision(item, match))}
          />
          <span>
            {translate(REVIEW_TEXTS.newItem)}
            {match.candidates.length > 0 ? ` ${translate(REVIEW_TEXTS.savedUnchanged)}` : ''}
          </span>
        </label>
        {decision.kind === 'new' ? (
          <label className="import-review__option">
            <input
              type="checkbox"
              name={`${group}-save`}
              checked={decision.saveToCatalog}
              disabled={disabled}
              onChange={(event) => props.onDecision(newDecision(item, match, event.target.checked))}
            />
            <span>{translate(REVIEW_TEXTS.saveToCatalog)}</span>
            {decision.productId !== null ? <small>{translate(REVIEW_TEXTS.samePackage)}</small> : null}
          </label>
        ) : null}
      </div>
      {decision.kind === 'existing' ? <p className="import-review__note">{translate(REVIEW_TEXTS.existingValues)}</p> : null}
    </fieldset>
  );
}

function ReviewRow(props: {
  readonly item: ImportItem;
  readonly row: PreviewRow;
  readonly disabled: boolean;
  readonly onItem: (item: ImportItem) => void;
  readonly onDecision: (decision: ImportDecision) => void;
}) {
  const { item, row, disabled } = props;
  const edit = (change: ItemEdit) => props.onItem(editItem(item, change));
  const sku = item.codes.find((code) => code.scheme === 'sku')?.value ?? '';
  const [skuText, setSkuText] = useState(sku);
  const others = item.codes.filter((code) => code.scheme !== 'sku');
  const prefix = `${item.key}-`;
  return (
    <li className="import-review__row" data-testid="import-row" data-key={item.key} data-blocked={row.blocked.length > 0}>
      <div className="import-review__fields">
        <label className="import-review__field import-review__field--name">
          <span>{translate(REVIEW_TEXTS.cargo)}</span>
          <input
            type="text"
            name={`${prefix}name`}
            maxLength={300}
            value={item.name}
            placeholder={translate(REVIEW_TEXTS.unknown)}
            disabled={disabled}
            onChange={(event) => edit({ name: event.target.value })}
          />
        </label>
        <NumberCell label={REVIEW_TEXTS.length} name={`${prefix}length`} value={item.length} min={0.001} disabled={disabled} onValue={(length) => edit({ length })} />
        <NumberCell
          label={REVIEW_TEXTS.width}
          name={`${prefix}width`}
          value={item.width}
          min={0.001}
          disabled={disabled || item.shape === 'cylinder'}
          onValue={(width) => edit({ width })}
        />
        <NumberCell label={REVIEW_TEXTS.height} name={`${prefix}height`} value={item.height} min={0.001} disabled={disabled} onValue={(height) => edit({ height })} />
        <NumberCell label={REVIEW_TEXTS.weight} name={`${prefix}weight`} value={item.weight} min={0} disabled={disabled} onValue={(weight) => edit({ weight })} />
        <NumberCell
          label={REVIEW_TEXTS.quantity}
          name={`${prefix}quantity`}
          value={item.quantity}
          min={1}
          integer
          disabled={disabled}
          onValue={(quantity) => edit({ quantity })}
        />
        <label className="import-review__field">
          <span>{translate(REVIEW_TEXTS.shape)}</span>
          <select
            name={`${prefix}shape`}
            value={item.shape}
            disabled={disabled}
            onChange={(event) => edit({ shape: event.target.value === 'cylinder' ? 'cylinder' : 'box' })}
          >
            <option value="box">{translate(REVIEW_TEXTS.box)}</option>
            <option value="cylinder">{translate(REVIEW_TEXTS.cylinder)}</option>
          </select>
        </label>
        <RuleCell label={REVIEW_TEXTS.upright} name={`${prefix}upright`} value={item.upright} disabled={disabled} onValue={(upright) => edit({ upright })} />
        <RuleCell label={REVIEW_TEXTS.stackable} name={`${prefix}stackable`} value={item.stackable} disabled={disabled} onValue={(stackable) => edit({ stackable })} />
        <RuleCell label={REVIEW_TEXTS.floorOnly} name={`${prefix}floorOnly`} value={item.floorOnly} disabled={disabled} onValue={(floorOnly) => edit({ floorOnly })} />
        <label className="import-review__field">
          <span>{translate(REVIEW_TEXTS.sku)}</span>
          <input
            type="text"
            name={`${prefix}sku`}
            maxLength={64}
            value={skuText}
            disabled={disabled}
            onChange={(event) => {
              setSkuText(event.target.value);
              props.onItem(withSku(item, event.target.value));
            }}
            // Once the field is left it shows the code as it is stored.
            onBlur={() => setSkuText(item.codes.find((code) => code.scheme === 'sku')?.value ?? '')}
          />
          {others.length > 0 ? (
            <small className="import-review__codes">{others.map((code) => `${code.scheme.toUpperCase()}: ${code.value}`).join(' · ')}</small>
          ) : null}
        </label>
      </div>
      <RowNotes item={item} />
      <CatalogBlock item={item} row={row} disabled={disabled} onDecision={props.onDecision} />
      {row.blocked.length > 0 ? (
        <ul className="import-review__blocked" role="alert">
          {row.blocked.map((reason) => (
            <li key={reason}>{translate(reason)}</li>
          ))}
        </ul>
      ) : null}
      {item.sources.length > 0 ? (
        <details className="import-review__sources">
          <summary>{translate(REVIEW_TEXTS.sources)}</summary>
          <ul>
            {item.sources.map((source, index) => (
              <li key={index}>
                {translate(FIELD_TITLES[source.field])}
                {source.page === null ? '' : ` · ${translate(REVIEW_TEXTS.page, { p0: source.page })}`}: «{source.quote}»
                {source.verified ? '' : ` · ${translate(REVIEW_TEXTS.checkScan)}`}
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </li>
  );
}

function RowNotes({ item }: { readonly item: ImportItem }) {
  const notes: string[] = [];
  if (item.statedUnits !== undefined) notes.push(translate(REVIEW_TEXTS.statedUnits, { p0: item.statedUnits.length, p1: item.statedUnits.mass }));
  if (item.weight === null) notes.push(translate(REVIEW_TEXTS.massUnknown));
  if (item.maxTopLoad !== null) notes.push(translate(REVIEW_TEXTS.topLoad, { p0: item.maxTopLoad }));
  if (item.note !== '') notes.push(item.note);
  for (const warning of item.warnings) notes.push(translate(warning));
  return (
    <>
      {notes.length > 0 ? (
        <ul className="import-review__notes" data-testid="import-notes">
          {notes.map((note, index) => (
            <li key={index}>{note}</li>
          ))}
        </ul>
      ) : null}
      {item.questions.length > 0 ? (
        <div className="import-review__questions">
          <strong>{translate(REVIEW_TEXTS.questions)}</strong>
          <ul>
            {item.questions.map((question, index) => (
              <li key={index}>{question}</li>
            ))}
          </ul>
        </div>
      ) : null}
    </>
  );
}

function Summary({ preview, draft }: { readonly preview: ImportPreview; readonly draft: ImportDraft }) {
  const m = useMeasurements();
  const fromCatalog = preview.rows.filter((row) => row.cargo !== null && row.values === 'catalog').length;
  return (
    <section className="import-review__summary" data-testid="import-summary">
      <h3>{translate(REVIEW_TEXTS.summary)}</h3>
      <p>{translate(REVIEW_TEXTS.toAdd, { p0: preview.totals.rows, p1: preview.totals.units })}</p>
      <p>{preview.replace ? translate(REVIEW_TEXTS.toRemove, { p0: preview.removed.length }) : translate(REVIEW_TEXTS.kept, { p0: preview.kept })}</p>
      <p>
        {translate(REVIEW_TEXTS.catalogCounts, { p0: fromCatalog, p1: preview.catalogAdded.length })}
        {preview.catalogAdded.length > 0 ? ` ${preview.catalogAdded.map((entry) => entry.name).join(', ')}` : ''}
      </p>
      <p>{translate(REVIEW_TEXTS.knownMass, { p0: m.n(preview.totals.knownMassKg, 'mass', 3), p1: m.u('mass'), p2: preview.totals.unknownMassRows })}</p>
      {draft.shipmentMassKg !== null ? <p>{translate(REVIEW_TEXTS.shipmentMass, { p0: m.n(draft.shipmentMassKg, 'mass', 3), p1: m.u('mass') })}</p> : null}
      {draft.notes.map((note, index) => (
        <p key={index}>{note}</p>
      ))}
      <p>{translate(REVIEW_TEXTS.afterSaving)}</p>
      {preview.blocked.length > 0 ? (
        <ul className="import-review__blocked" data-testid="import-blocked">
          {preview.blocked.map((reason) => (
            <li key={reason}>{translate(reason)}</li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

export function ImportReview(props: ImportReviewProps) {
  const { draft, project, catalog, checks, ids, disabled } = props;
  const [decisions, setDecisions] = useState<Readonly<Record<string, ImportDecision>>>({});
  const [replace, setReplace] = useState(false);
  const [keepSources, setKeepSources] = useState(true);
  const [approval, setApproval] = useState<(ReviewApproval & { readonly preview: ImportPreview }) | null>(null);
  const [approving, setApproving] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [reviewBase, setReviewBase] = useState<ImportBase | null>(null);
  const [currentBase, setCurrentBase] = useState<ImportBase | null>(null);
  const latest = useRef(props);
  latest.current = props;

  const preview = useMemo(
    () => buildImportPreview({ draft, decisions, project, catalog, replace, keepSources, ids, checks }),
    [draft, decisions, project, catalog, replace, keepSources, ids, checks],
  );

  // The base of the data shown; the first one is the base the review started on.
  useEffect(() => {
    let live = true;
    void importBase(project, catalog).then((base) => {
      if (!live) return;
      setCurrentBase(base);
      setReviewBase((start) => start ?? base);
    });
    return () => {
      live = false;
    };
  }, [project, catalog]);
  // Another state of the project: the approval was given for the one before.
  const seenProject = useRef(project);
  useEffect(() => {
    if (seenProject.current === project) return;
    seenProject.current = project;
    setApproval(null);
  }, [project]);

  const stale = reviewBase !== null && currentBase !== null && !sameBase(reviewBase, currentBase);
  const blocked = preview.blocked.length > 0;
  const approved = approval !== null && approval.preview === preview;
  const canApprove = !disabled && !stale && !blocked && reviewBase !== null && !approving;
  const applyEnabled = approved && !stale && !blocked && !disabled;

  const changed = () => {
    setApproval(null);
    setMessage(null);
  };
  const setItem = (item: ImportItem) => {
    changed();
    props.onDraft(replaceItem(draft, item));
  };
  const setDecision = (key: string, decision: ImportDecision) => {
    changed();
    setDecisions((before) => ({ ...before, [key]: decision }));
  };

  const approve = async (checked: boolean) => {
    if (!checked) return changed();
    if (!canApprove || reviewBase === null) return;
    setApproving(true);
    setMessage(null);
    try {
      const given = await approveImport(draft, preview, reviewBase);
      setApproval({ ...given, preview });
    } catch (error) {
      setMessage(error instanceof Error && error.message !== '' ? error.message : IMPORT_TEXTS.outOfDate);
    } finally {
      setApproving(false);
    }
  };

  const apply = async () => {
    if (!applyEnabled || approval === null) return;
    const given: ReviewApproval = { approval: approval.approval, previewKey: approval.previewKey };
    const outcome = await props.runStep(async (signal) => {
      const now = latest.current;
      const base = await importBase(now.project, now.catalog);
      if (signal.aborted) return undefined;
      if (!now.canApply() || !(await approvalValid(given.approval, given.previewKey, draft, preview, base))) return 'changed' as const;
      if (signal.aborted) return undefined;
      return (await now.onApply(preview, draft, given)) ? ('applied' as const) : ('failed' as const);
    });
    if (outcome === 'changed') setMessage(IMPORT_TEXTS.baseChanged);
    else if (outcome === 'failed') setMessage(REVIEW_TEXTS.applyFailed);
  };

  return (
    <div className="import-review" data-testid="import-review" data-stale={stale} data-approved={approved}>
      <h3>{translate(REVIEW_TEXTS.heading)}</h3>
      {draft.summary !== '' ? <p className="import-review__summary-text">{draft.summary}</p> : null}
      {stale ? (
        <div className="import-review__stale" role="alert" data-testid="import-stale">
          <span>{translate(IMPORT_TEXTS.baseChanged)}</span>
          <button
            type="button"
            className="planner-button"
            onClick={() => {
              changed();
              setReviewBase(currentBase);
            }}
          >
            {translate(REVIEW_TEXTS.recheck)}
          </button>
        </div>
      ) : null}
      <ol className="import-review__rows">
        {draft.items.map((item, at) => {
          const row = preview.rows[at]!;
          return (
            <ReviewRow
              key={item.key}
              item={item}
              row={row}
              disabled={disabled}
              onItem={setItem}
              onDecision={(decision) => setDecision(item.key, decision)}
            />
          );
        })}
      </ol>
      <Summary preview={preview} draft={draft} />
      <div className="import-review__options">
        <label>
          <input
            type="checkbox"
            name="import-replace"
            checked={replace}
            disabled={disabled}
            onChange={(event) => {
              changed();
              setReplace(event.target.checked);
            }}
          />
          <span>{translate(REVIEW_TEXTS.replace)}</span>
        </label>
        <label>
          <input
            type="checkbox"
            name="import-sources"
            checked={keepSources}
            disabled={disabled}
            onChange={(event) => {
              changed();
              setKeepSources(event.target.checked);
            }}
          />
          <span>{translate(REVIEW_TEXTS.keepSources)}</span>
        </label>
        <label className="import-review__approve">
          <input
            type="checkbox"
            name="import-approve"
            data-testid="import-approve"
            checked={approved}
            disabled={!canApprove && !approved}
            onChange={(event) => void approve(event.target.checked)}
          />
          <span>{translate(REVIEW_TEXTS.approve)}</span>
        </label>
      </div>
      {message !== null ? (
        <p className="import-dialog__error" role="alert" data-testid="import-review-error">
          {translate(message)}
        </p>
      ) : null}
      <div className="import-dialog__actions">
        <button type="button" className="planner-button" onClick={props.onClose}>
          {translate(DIALOG_TEXTS.close)}
        </button>
        <button
          type="button"
          className="planner-button planner-button--primary"
          data-testid="import-apply"
          disabled={!applyEnabled}
          onClick={() => void apply()}
        >
          {translate(DIALOG_TEXTS.apply)}
        </button>
      </div>
    </div>
  );
}
