// The cargo tab: tools, filters, the rows and the footer. Each part reads the
// store through its own narrow selector, so an open form's typing and a
// change elsewhere on the page do not re-render the list.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type MouseEvent } from 'react';
import { MoreHorizontal, Pencil, Redo2, Search, Undo2, X } from 'lucide-react';
import { cargoKindLabel, rotationKind, unitVolume, type CargoItem, type Plan, type Project } from '../../engine';
import { msg, translate } from '../../i18n';
import { useMeasurements, type Measurements } from '../../units';
import { applyProjectPatch, redo, undo, type PlannerState, type ShapeFilter } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import { useCargoTab } from './ports';
import './cargo.css';

const FILTERS: readonly { readonly id: ShapeFilter; readonly label: string }[] = [
  { id: 'all', label: msg('Весь груз') },
  { id: 'box', label: msg('Прямоугольные') },
  { id: 'cylinder', label: msg('Цилиндры') },
];

const placedMemo = new WeakMap<Plan, ReadonlyMap<string, number>>();

/** Placed units per row id: one count over the plan's placements. */
export function placedCounts(plan: Plan): ReadonlyMap<string, number> {
  let counts = placedMemo.get(plan);
  if (!counts) {
    const map = new Map<string, number>();
    for (const placement of plan.placements) map.set(placement.cargoId, (map.get(placement.cargoId) ?? 0) + 1);
    placedMemo.set(plan, map);
    counts = map;
  }
  return counts;
}

const simpleOf = (state: PlannerState) => state.experience.experience === 'simple';

/** The figures of a row's sizes: "Ø" diameter × height for cylinders. */
export function sizesText(row: Pick<CargoItem, 'shape' | 'length' | 'width' | 'height'>, m: Measurements): string {
  const n = (value: number) => m.n(value, 'length', 1);
  const figures = row.shape === 'cylinder' ? `Ø${n(row.length)} × ${n(row.height)}` : `${n(row.length)} × ${n(row.width)} × ${n(row.height)}`;
  return `${figures} ${m.u('length')}`;
}

/**
 * Rows rendered at first, and added each time the end of what is rendered
 * comes into view: a long list (up to 500 rows) laid out at once held the
 * page's thread for a second when a large workspace opened.
 */
export const ROWS_PER_STEP = 50;
/** A list's first step comes in two commits, each a task of its own: this many rows, then the rest of the step. */
export const FIRST_ROWS = 20;

/**
 * How many of `total` rows to render: a step at first (in two commits), a step more whenever
 * the spacer after them is seen or focus reaches the last rows. `key` names
 * the list (project, search, filter); another list starts again at one step.
 * Without IntersectionObserver every row is rendered.
 */
function useRenderedRows(total: number, key: string) {
  const observes = typeof IntersectionObserver !== 'undefined';
  const [limit, setLimit] = useState({ key, rows: FIRST_ROWS });
  const rows = limit.key === key ? limit.rows : FIRST_ROWS;
  const shown = observes ? Math.min(total, rows) : total;
  const more = useCallback(
    () => setLimit((last) => ({ key, rows: Math.max(last.key === key ? last.rows : FIRST_ROWS, ROWS_PER_STEP) + ROWS_PER_STEP })),
    [key],
  );
  useEffect(() => {
    if (shown >= Math.min(total, ROWS_PER_STEP)) return;
    const timer = setTimeout(() => setLimit((last) => (last.key === key && last.rows >= ROWS_PER_STEP ? last : { key, rows: ROWS_PER_STEP })), 0);
    return () => clearTimeout(timer);
  }, [shown, total, key]);
  const latest = useRef(more);
  latest.current = more;
  const spacer = useRef<HTMLTableCellElement>(null);
  const observer = useRef<IntersectionObserver | null>(null);
  useEffect(() => () => observer.current?.disconnect(), []);
  // The spacer stands for the rows not yet rendered, so the scroll bar tells
  // the list's length; watched again after each step, it adds the next one
  // while it is still in view.
  useLayoutEffect(() => {
    const cell = spacer.current;
    if (cell === null) return;
    const row = cell.parentElement as HTMLTableRowElement;
    const first = (row.parentElement as HTMLTableSectionElement).rows[0]!;
    const height = shown > 0 ? (row.offsetTop - first.offsetTop) / shown : 0;
    cell.style.height = `${Math.round(height * (total - shown))}px`;
    observer.current ??= new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) latest.current();
    });
    observer.current.unobserve(cell);
    observer.current.observe(cell);
  });
  // Focus moving through the last rendered rows (Tab) brings the next ones.
  const onFocus = useCallback(
    (event: FocusEvent<HTMLTableSectionElement>) => {
      const row = (event.target as HTMLElement).closest('tr');
      if (row !== null && shown < total && row.sectionRowIndex >= shown - 3) more();
    },
    [shown, total, more],
  );
  return { shown, spacer, onFocus };
}

interface RowProps {
  readonly row: CargoItem;
  /** Its place among the rows shown, from 0. */
  readonly index: number;
  readonly position: number;
  readonly rows: number;
  readonly selected: boolean;
  readonly placed: number | undefined;
  readonly simple: boolean;
  readonly m: Measurements;
  readonly onRow: (row: CargoItem, event: MouseEvent) => void;
  readonly onEdit: (row: CargoItem) => void;
  readonly onOrder: (row: CargoItem) => void;
  readonly onActions: (row: CargoItem) => void;
}

const CargoRow = memo(function CargoRow({ row, index, position, rows, selected, placed, simple, m, onRow, onEdit, onOrder, onActions }: RowProps) {
  const stop = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };
  const weight =
    row.weight === null
      ? translate('Вес неизвестен')
      : m.text(msg('{p0} кг/место · {p1} кг всего'), { p0: m.n(row.weight, 'mass', 2), p1: m.n(row.weight * row.quantity, 'mass', 2) });
  return (
    <tr
      className="cargo-list__row"
      data-testid="cargo-row"
      data-id={row.id}
      aria-rowindex={index + 2}
      aria-selected={selected}
      onClick={(event) => onRow(row, event)}
      onDoubleClick={(event) => {
        if ((event.target as HTMLElement).closest('[data-position]')) return;
        onEdit(row);
      }}
    >
      <td className="cargo-list__name">
        <button
          type="button"
          className="cargo-list__position"
          data-position=""
          aria-label={translate('Переместить {p0} с позиции {p1}', { p0: row.name, p1: position })}
          title={translate('Изменить позицию груза')}
          disabled={rows < 2}
          onClick={stop(() => onOrder(row))}
        >
          {position}
        </button>
        <span className={row.shape === 'cylinder' ? 'cargo-list__swatch cargo-list__swatch--round' : 'cargo-list__swatch'} style={{ background: row.color }} />
        <span className="cargo-list__text">
          <strong title={translate('{p0} — нажмите, чтобы выбрать, дважды — чтобы изменить', { p0: row.name })}>{row.name}</strong>
          <small className="cargo-list__sub">
            <span>{sizesText(row, m)}</span>
            <span>{weight}</span>
            {rotationKind(row) === 'horizontal' ? <span className="cargo-list__mark">{translate('Только вертикально')}</span> : null}
            {row.stackable ? null : (
              <span className="cargo-list__mark" title={translate('Не ставить другой груз сверху')}>
                ⊘
              </span>
            )}
            {row.floorOnly ? <span className="cargo-list__mark">{translate('Только на пол')}</span> : null}
            <span className="cargo-list__mark">{translate(cargoKindLabel(row))}</span>
            {simple && row.note !== '' ? <span className="cargo-list__note">{row.note}</span> : null}
          </small>
        </span>
      </td>
      <td className="cargo-list__quantity">
        <button
          type="button"
          className="cargo-list__link"
          aria-label={translate('Количество {p0}: {p1}', { p0: row.name, p1: row.quantity })}
          onClick={stop(() => onEdit(row))}
        >
          {row.quantity}
        </button>
        {placed !== undefined ? (
          <small data-testid="placed" title={translate('Размещено / всего')}>
            {placed}/{row.quantity}
          </small>
        ) : null}
      </td>
      <td className="cargo-list__volume">
        {m.n(unitVolume(row) * row.quantity, 'volume', 2)} {m.u('volume')}
      </td>
      <td className="cargo-list__actions">
        <button type="button" className="planner-icon-button" aria-label={translate('Изменить {p0}', { p0: row.name })} onClick={stop(() => onEdit(row))}>
          <Pencil size={14} aria-hidden="true" />
        </button>
        <button type="button" className="planner-icon-button" aria-label={translate('Действия {p0}', { p0: row.name })} onClick={stop(() => onActions(row))}>
          <MoreHorizontal size={14} aria-hidden="true" />
        </button>
        {placed !== undefined ? (
          <span
            className={placed >= row.quantity ? 'cargo-list__status cargo-list__status--complete' : 'cargo-list__status cargo-list__status--partial'}
            title={translate('{p0}/{p1} размещено', { p0: placed, p1: row.quantity })}
          />
        ) : null}
      </td>
    </tr>
  );
});

function UndoButtons() {
  const { ports, editBlocked } = useCargoTab();
  const canUndo = usePlanner((s) => s.undoStack.past.length > 0);
  const canRedo = usePlanner((s) => s.undoStack.future.length > 0);
  return (
    <span className="cargo-list__history">
      <button
        type="button"
        className="planner-icon-button"
        data-testid="cargo-undo"
        title={translate('Отменить (Ctrl+Z)')}
        aria-label={translate('Отменить изменение')}
        disabled={editBlocked || !canUndo}
        onClick={() => void undo(ports)}
      >
        <Undo2 size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="planner-icon-button"
        data-testid="cargo-redo"
        title={translate('Повторить (Ctrl+Shift+Z)')}
        aria-label={translate('Повторить изменение')}
        disabled={editBlocked || !canRedo}
        onClick={() => void redo(ports)}
      >
        <Redo2 size={16} aria-hidden="true" />
      </button>
    </span>
  );
}

function Tools({ simple, onAdd }: { simple: boolean; onAdd: () => void }) {
  const { store } = usePlannerContext();
  const search = usePlanner((s) => s.cargoSearch);
  return (
    <div className="cargo-list__tools">
      {simple ? null : (
        <label className="cargo-list__search">
          <Search size={14} aria-hidden="true" />
          <input
            type="search"
            aria-label={translate('Поиск груза')}
            placeholder={translate('Найти груз...')}
            value={search}
            onChange={(e) => store.getState().patch({ cargoSearch: e.target.value })}
          />
          {search !== '' ? (
            <button type="button" className="planner-icon-button" aria-label={translate('Очистить поиск')} onClick={() => store.getState().patch({ cargoSearch: '' })}>
              <X size={14} aria-hidden="true" />
            </button>
          ) : null}
        </label>
      )}
      <button type="button" className="planner-button" onClick={() => store.getState().openModal({ type: 'import' })}>
        {translate('Импорт')}
      </button>
      <button type="button" className="planner-button planner-button--primary" data-testid="cargo-add" onClick={onAdd}>
        {translate('Добавить')}
      </button>
    </div>
  );
}

function QuickActions() {
  const { store, select } = usePlannerContext();
  const { ports, editBlocked } = useCargoTab();
  const templates = usePlanner((s) => s.workspace.catalog.length);
  const rows = usePlanner((s) => select.activeProject(s).cargo.length);
  const orderMode = usePlanner((s) => select.activeProject(s).orderMode ?? 'auto');
  const openOrder = () => {
    const state = store.getState();
    const cargo = select.activeProject(state).cargo;
    const cargoId = cargo.some((row) => row.id === state.selectedCargoId) ? (state.selectedCargoId as string) : (cargo[0]?.id ?? '');
    state.openModal({ type: 'cargoOrder', cargoId });
  };
  return (
    <div className="cargo-list__quick">
      <button type="button" className="planner-button" onClick={() => store.getState().openModal({ type: 'templates' })}>
        {translate('Из шаблона')}
        {templates > 0 ? ` (${templates})` : ''}
      </button>
      <button type="button" className="planner-button" disabled={rows < 2} onClick={openOrder}>
        {translate('Порядок')}
      </button>
      <label className="cargo-list__priority">
        <span>{translate('Приоритет')}</span>
        <select
          aria-label={translate('Приоритет размещения')}
          value={orderMode}
          disabled={editBlocked}
          onChange={(e) => void applyProjectPatch(ports, { orderMode: e.target.value as NonNullable<Project['orderMode']> })}
        >
          <option value="auto">{translate('По размерам')}</option>
          <option value="list">{translate('По порядку списка')}</option>
        </select>
      </label>
    </div>
  );
}

export function CargoList() {
  const { store, select, engine } = usePlannerContext();
  const m = useMeasurements();
  const simple = usePlanner(simpleOf);
  const visible = usePlanner(select.visibleCargo);
  const all = usePlanner((s) => select.activeProject(s).cargo);
  const plan = usePlanner(select.currentPlan);
  const selectedId = usePlanner((s) => s.selectedCargoId);
  const filter = usePlanner((s) => s.shapeFilter);
  const totals = usePlanner(select.totals);
  const counts = plan ? placedCounts(plan) : undefined;
  const positions = new Map(all.map((row, index) => [row.id, index + 1]));
  const listKey = usePlanner((s) => `${s.workspace.activeId}\n${s.shapeFilter}\n${s.cargoSearch}`);
  const rendered = useRenderedRows(visible.length, listKey);

  const onAdd = useCallback(() => {
    const state = store.getState();
    state.openModal({ type: 'cargo', cargo: engine.newCargoItem(select.activeProject(state).cargo.length) });
  }, [store, engine, select]);
  const onRow = useCallback(
    (row: CargoItem) => {
      const state = store.getState();
      const selected = state.selectedCargoId === row.id ? null : row.id;
      const current = select.currentPlan(state);
      const first = current?.placements.find((placement) => placement.cargoId === row.id);
      state.patch({
        selectedUnitId: null,
        selectedCargoId: selected,
        ...(current ? { visibleStep: Infinity, playing: false, ...(first ? { containerIndex: first.container } : {}) } : {}),
      });
    },
    [store, select],
  );
  // A pallet row opens its details there instead of the row form.
  const onEdit = useCallback((row: CargoItem) => store.getState().openModal({ type: 'cargo', cargo: row }), [store]);
  const onOrder = useCallback((row: CargoItem) => store.getState().openModal({ type: 'cargoOrder', cargoId: row.id }), [store]);
  const onActions = useCallback((row: CargoItem) => store.getState().openModal({ type: 'cargoActions', cargo: row }), [store]);

  return (
    <div className="cargo-list" data-testid="cargo-list">
      <Tools simple={simple} onAdd={onAdd} />
      <div className="cargo-list__filters">
        {simple
          ? null
          : FILTERS.map((chip) => (
              <button
                key={chip.id}
                type="button"
                className="cargo-list__chip"
                aria-pressed={filter === chip.id}
                onClick={() => store.getState().patch({ shapeFilter: chip.id })}
              >
                {translate(chip.label)}
              </button>
            ))}
        <UndoButtons />
      </div>
      {simple ? null : <QuickActions />}
      {visible.length === 0 ? (
        all.length > 0 ? (
          <div className="cargo-list__empty">
            <strong>{translate('Ничего не найдено')}</strong>
            <p>{translate('Попробуйте другой запрос или фильтр.')}</p>
            <button type="button" className="planner-button" onClick={() => store.getState().patch({ cargoSearch: '', shapeFilter: 'all' })}>
              {translate('Сбросить фильтры')}
            </button>
          </div>
        ) : (
          <div className="cargo-list__empty">
            <strong>{translate('С чего начнём загрузку?')}</strong>
            <p>{translate('Добавьте первый груз или импортируйте список из таблицы.')}</p>
            <button type="button" className="planner-button planner-button--primary" onClick={onAdd}>
              {translate('Добавить первый груз')}
            </button>
          </div>
        )
      ) : (
        <table className="cargo-list__table" aria-rowcount={visible.length + 1}>
          <thead>
            <tr aria-rowindex={1}>
              <th>{translate('НАЗВАНИЕ / РАЗМЕРЫ')}</th>
              <th>{translate('КОЛИЧЕСТВО')}</th>
              <th>{translate('ОБЪЁМ')}</th>
              <th aria-label={translate('Действия')} />
            </tr>
          </thead>
          <tbody onFocus={rendered.onFocus}>
            {visible.slice(0, rendered.shown).map((row, index) => (
              <CargoRow
                key={row.id}
                row={row}
                index={index}
                position={positions.get(row.id) ?? 0}
                rows={all.length}
                selected={row.id === selectedId}
                placed={counts ? (counts.get(row.id) ?? 0) : undefined}
                simple={simple}
                m={m}
                onRow={onRow}
                onEdit={onEdit}
                onOrder={onOrder}
                onActions={onActions}
              />
            ))}
            {rendered.shown < visible.length ? (
              <tr className="cargo-list__more" aria-hidden="true">
                <td ref={rendered.spacer} colSpan={4} />
              </tr>
            ) : null}
          </tbody>
        </table>
      )}
      <footer className="cargo-list__footer" data-testid="cargo-footer">
        <span>{translate('{p0} из {p1} позиций', { p0: visible.length, p1: all.length })}</span>
        <span>
          {translate('{p0} мест', { p0: totals.units })} · {m.n(totals.volume, 'volume', 2)} {m.u('volume')}
        </span>
      </footer>
    </div>
  );
}
