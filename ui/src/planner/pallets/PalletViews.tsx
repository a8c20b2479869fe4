// Views of one pallet shared by the planner's preview and the details of a
// pallet row: its figures, the centre of gravity, the drawing and the list of
// what it carries. Lengths and masses go through the project's unit system.
import { useState } from 'react';
import type { CargoItem, PalletRecord, PlanningEngine } from '../../engine';
import { translate } from '../../i18n';
import { useMeasurements } from '../../units';
import { PALLET_TEXTS } from './messages';

/** Fraction digits of the pallet dialogs' lengths and masses. */
export const DIGITS = 3;

const DECK_FILL = '#cda36b';
const DECK_STROKE = '#795a37';
const ITEM_STROKE = '#345344';
const STEP_COLOUR = '#183c2e';

/** The pallet row's outer size and its gross mass, or the known part of it. */
export function PalletFigures({ row, pallet }: { readonly row: CargoItem; readonly pallet: PalletRecord }) {
  const m = useMeasurements();
  const n = (value: number, quantity: 'length' | 'mass' = 'length') => m.n(value, quantity, DIGITS);
  return (
    <div className="pallet-figures">
      <p>{m.text(PALLET_TEXTS.dimensions, { p0: n(row.length), p1: n(row.width), p2: n(row.height) })}</p>
      <p>
        {row.weight === null
          ? m.text(PALLET_TEXTS.grossUnknown, { p0: n(pallet.knownWeight, 'mass') })
          : m.text(PALLET_TEXTS.gross, { p0: n(row.weight, 'mass') })}
      </p>
    </div>
  );
}

/** The pallet's centre of gravity against the deck centre, when every mass is known; always the stability warning. */
export function PalletBalanceSummary({ pallet, engine }: { readonly pallet: PalletRecord; readonly engine: PlanningEngine }) {
  const m = useMeasurements();
  const n = (value: number) => m.n(value, 'length', DIGITS);
  // The balance is in plan (z 0); the height of the centre is the record's own.
  const { offset, target } = engine.palletBalance(pallet);
  const center = pallet.massCenter;
  return (
    <div className="pallet-balance" data-testid="pallet-balance">
      {center !== null && offset !== null ? (
        <>
          <p>{m.text(PALLET_TEXTS.center, { p0: n(center.x), p1: n(center.y), p2: n(center.z) })}</p>
          <p>{m.text(PALLET_TEXTS.offset, { p0: n(offset.x), p1: n(offset.y), p2: n(target.x), p3: n(target.y) })}</p>
        </>
      ) : (
        <p>{translate(PALLET_TEXTS.centerUnknown)}</p>
      )}
      <p className="pallet-balance__warning" role="note">
        {translate(PALLET_TEXTS.stability)}
      </p>
    </div>
  );
}

export type PalletView = 'top' | 'side';

/** The deck and the cartons seen from above or from the side, in centimetres. */
export function PalletDrawing({ pallet, view }: { readonly pallet: PalletRecord; readonly view: PalletView }) {
  const { spec } = pallet;
  const high = view === 'top' ? spec.width : spec.maxHeight;
  const items = [...pallet.items].sort((a, b) => (view === 'top' ? a.placement.z - b.placement.z : b.placement.y - a.placement.y));
  return (
    <svg
      className="pallet-preview__drawing"
      role="img"
      aria-label={translate(PALLET_TEXTS.layout)}
      data-view={view}
      viewBox={`-5 -5 ${spec.length + 10} ${high + 10}`}
    >
      {view === 'top' ? (
        <rect x={0} y={0} width={spec.length} height={spec.width} fill={DECK_FILL} stroke={DECK_STROKE} />
      ) : (
        <rect x={0} y={high - spec.deckHeight} width={spec.length} height={spec.deckHeight} fill={DECK_FILL} stroke={DECK_STROKE} />
      )}
      {items.map((item) => {
        const p = item.placement;
        const x = p.x;
        const y = view === 'top' ? p.y : high - spec.deckHeight - p.z - p.height;
        const width = p.length;
        const height = view === 'top' ? p.width : p.height;
        return (
          <g key={`${item.sourceCargoId}\u0000${item.sourceInstance}`}>
            <title>{`${item.cargo.name} · ${item.sourceInstance}`}</title>
            <rect x={x} y={y} width={width} height={height} fill={item.cargo.color} stroke={ITEM_STROKE} strokeWidth={0.3} />
            <text x={x + width / 2} y={y + height / 2 + 2} textAnchor="middle" fontSize={5} fill={STEP_COLOUR}>
              {p.step}
            </text>
          </g>
        );
      })}
    </svg>
  );
}

/** The drawing with its two views, top first. */
export function PalletPreview({ pallet }: { readonly pallet: PalletRecord }) {
  const [view, setView] = useState<PalletView>('top');
  return (
    <div className="pallet-preview">
      <div className="pallet-preview__views">
        {(['top', 'side'] as const).map((id) => (
          <button key={id} type="button" className="planner-button" aria-pressed={view === id} onClick={() => setView(id)}>
            {translate(id === 'top' ? PALLET_TEXTS.topView : PALLET_TEXTS.sideView)}
          </button>
        ))}
      </div>
      <PalletDrawing pallet={pallet} view={view} />
    </div>
  );
}

/** What the pallet carries, in assembly order. */
export function PalletContents({ pallet }: { readonly pallet: PalletRecord }) {
  const m = useMeasurements();
  const n = (value: number) => m.n(value, 'length', DIGITS);
  const items = [...pallet.items].sort((a, b) => a.placement.step - b.placement.step);
  return (
    <ul className="pallet-contents" data-testid="pallet-contents">
      {items.map((item) => {
        const p = item.placement;
        return (
          <li key={`${item.sourceCargoId}\u0000${item.sourceInstance}`}>
            {`${p.step}. ${item.cargo.name} · #${item.sourceInstance} · ${n(p.length)} × ${n(p.width)} × ${n(p.height)} ${m.u('length')}`}
          </li>
        );
      })}
    </ul>
  );
}
