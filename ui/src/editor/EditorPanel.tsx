// The 3D editor of one vehicle: the scene with an editor record, and the side
// panel with the inventory (add mode) or the selected unit's controls (move
// mode). State and actions live in EditorController; this file only shows them.
import { lazy, Suspense, useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type RefObject } from 'react';
import { msg, translate, useLocale } from '../i18n';
import { Scene, SceneLoading } from '../scene';
import { formatQuantity, MetricInput, measurementText, unitLabel, useUnitSystem, type UnitSystem } from '../units';
import type { CargoItem, Placement } from '../engine';
import { EditorController, MAX_ZOOM, MIN_ZOOM, type Derived, type PanelState } from './controller';
import { GRID_STEPS, type EditorMode, type EditorPanelProps, type EditorTool, type EditorView } from './types';
import type { OrientedSize } from './orientations';
import './EditorPanel.css';

// Pointer editing and the walk-through draw with three.js: loaded with the scene, on first use.
const ManipulationLayer = lazy(() => import('../scene/manipulation').then((m) => ({ default: m.ManipulationLayer })));
const FirstPersonCamera = lazy(() => import('../scene/walk').then((m) => ({ default: m.FirstPersonCamera })));
const FirstPersonOverlay = lazy(() => import('../scene/walk').then((m) => ({ default: m.FirstPersonOverlay })));

const FIELD_SELECTOR = 'input, select, textarea, [contenteditable]:not([contenteditable="false"]), dialog, [role="dialog"]';
const PLACE_EVENT = 'tessmorvelle:first-person-place';
const EXPANDED_CLASS = 'editor-expanded-open';

const VIEWS: readonly [EditorView, string][] = [
  ['perspective', msg('Перспектива')],
  ['top', msg('Сверху')],
  ['side', msg('Сбоку')],
  ['door', msg('Со стороны двери')],
  ['firstPerson', msg('От первого лица')],
];

export function EditorPanel(props: EditorPanelProps) {
  const [ctl] = useState(() => new EditorController(props));
  ctl.setProps(props);
  const state = useSyncExternalStore(ctl.subscribe, ctl.getState, ctl.getState);
  const viewport = useRef<HTMLDivElement>(null);

  useEffect(() => {
    ctl.firstPersonPlace = () => viewport.current?.querySelector('canvas')?.dispatchEvent(new Event(PLACE_EVENT));
    return () => {
      ctl.firstPersonPlace = undefined;
    };
  }, [ctl]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      const handled = ctl.key({
        key: event.key,
        ctrlKey: event.ctrlKey,
        metaKey: event.metaKey,
        altKey: event.altKey,
        inField: target !== null && (target.closest(FIELD_SELECTOR) !== null || (target as HTMLElement).isContentEditable === true),
        onButton: target?.closest('button') != null,
        pointerLocked: document.pointerLockElement !== null,
      });
      if (handled) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [ctl]);

  useLayoutEffect(() => {
    if (!state.expanded) return;
    document.body.classList.add(EXPANDED_CLASS);
    return () => document.body.classList.remove(EXPANDED_CLASS);
  }, [state.expanded]);

  // Closing the editor drops its previews and the engine session behind them.
  useEffect(() => () => props.manual.close(), [props.manual]);

  return <EditorPanelView controller={ctl} state={state} viewportRef={viewport} />;
}

interface ViewProps {
  readonly controller: EditorController;
  readonly state: PanelState;
  readonly viewportRef?: RefObject<HTMLDivElement | null>;
}

/** The editor's markup for a controller's state. */
export function EditorPanelView({ controller: ctl, state, viewportRef }: ViewProps) {
  const props = ctl.current;
  const derived = ctl.derived();
  const system = useUnitSystem();
  const locale = useLocale();
  const len = (value: number) =>
    formatQuantity(value, 'length', system, { locale, maximumFractionDigits: system === 'imperial' ? 3 : 1, withUnit: false });
  const unit = translate(unitLabel('length', system));
  const size = (s: { length: number; width: number; height: number }) => `${len(s.length)} × ${len(s.width)} × ${len(s.height)} ${unit}`;
  const walking = state.view === 'firstPerson';
  const adding = state.mode === 'add';
  const { ghost, preview, locked, body } = derived;
  const valid = preview?.valid === true;
  const canApply = !props.disabled && !locked && valid && preview?.changed === true;
  const walkHint = translate('WASD — движение · Q/E — высота · Правая кнопка — обзор · R — поворот');

  let status: string;
  if (props.disabled) status = translate('Дождитесь окончания сохранения и повторите изменение.');
  else if (walking && adding && !state.aimed) status = translate('Наведите прицел на пол или груз');
  else if (ghost !== null) {
    if (locked) status = translate('Груз закреплён');
    else if (valid) status = adding ? translate('Щёлкните, чтобы разместить груз') : translate('Положение допустимо');
    else status = translate('Груз здесь не помещается');
  } else status = adding ? translate('Выберите груз из списка') : translate('Выберите груз в сцене');

  let hint: string;
  if (walking) hint = walkHint;
  else if (adding) hint = translate('Левая кнопка — поставить блок · R — поворот · Правая кнопка — камера');
  else if (state.dragging) hint = translate('Отпустите груз, затем примените его положение');
  else if (state.tool === 'surface') hint = translate('Щёлкните по полу или по верхней грани другого грузового места');
  else hint = translate('Перетащите выбранный груз · Правая кнопка мыши — камера · Колесо — масштаб');

  const badge =
    system === 'imperial'
      ? translate('Сетка {p0} in', { p0: len(state.step) })
      : translate('Сетка {p0} см', { p0: len(state.step) });

  return (
    <section className={`editor-panel${state.expanded ? ' editor-panel--expanded' : ''}`} data-mode={state.mode} data-view={state.view}>
      <div className="editor-main">
        <div className="editor-topline">
          <strong className="editor-body-name">{props.bodyName?.(body) ?? body.name}</strong>
          <span className="editor-body-size">{size(body)}</span>
          <span className="editor-grid-badge">{badge}</span>
        </div>
        <div
          className="editor-viewport"
          ref={viewportRef}
          tabIndex={-1}
          aria-label={translate('Область 3D-редактирования')}
          onPointerDown={(event) => (event.currentTarget as HTMLElement).focus({ preventScroll: true })}
        >
          <Suspense fallback={<SceneLoading />}>
            <Scene
              equipment={body}
              cargo={props.project.cargo}
              placements={derived.placements}
              selected={adding ? null : props.selected}
              selectedCargo={null}
              onSelect={props.onSelect}
              view={state.view}
              onAimChange={ctl.setAimed}
              labels={false}
              measure
              reset={state.reset}
              zoom={state.zoom}
              unitSystem={system}
              unitSelector={false}
              editor={ctl.sceneEditor()}
              canvasChildren={
                <Suspense fallback={null}>
                  <ManipulationLayer aimed={state.aimed} />
                </Suspense>
              }
              firstPerson={
                <Suspense fallback={null}>
                  <FirstPersonCamera />
                </Suspense>
              }
              overlay={
                walking ? (
                  <Suspense fallback={null}>
                    <FirstPersonOverlay adding={adding} aimed={state.aimed} canPlace={!props.disabled && valid} />
                  </Suspense>
                ) : undefined
              }
            />
          </Suspense>
          <div
            className="editor-canvas-status"
            role="status"
            data-state={ghost === null ? undefined : valid && !locked ? 'valid' : 'invalid'}
          >
            {status}
          </div>
        </div>
        <div className="editor-toolbar">
          <div className="editor-views" role="group">
            {VIEWS.map(([view, label]) => (
              <button key={view} type="button" className="btn" aria-pressed={state.view === view} onClick={() => ctl.setView(view)}>
                {translate(label)}
              </button>
            ))}
          </div>
          <div className="editor-actions">
            <button type="button" className="btn" disabled={state.zoom >= MAX_ZOOM} onClick={() => ctl.zoomBy(1)}>
              {translate('Приблизить')}
            </button>
            <button type="button" className="btn" disabled={state.zoom <= MIN_ZOOM} onClick={() => ctl.zoomBy(-1)}>
              {translate('Отдалить')}
            </button>
            <button type="button" className="btn" onClick={ctl.resetCamera}>
              {translate('Сбросить камеру')}
            </button>
            <button type="button" className="btn" aria-pressed={state.expanded} onClick={ctl.toggleExpanded}>
              {state.expanded ? translate('Свернуть редактор') : translate('Развернуть редактор')}
            </button>
          </div>
        </div>
        <p className="editor-hint">{hint}</p>
      </div>

      <aside
        className="editor-side"
        aria-label={translate('3D-редактор')}
        data-mode={state.mode}
        data-valid={String(valid)}
        data-x={ghost?.x}
        data-y={ghost?.y}
        data-z={ghost?.z}
      >
        <header className="editor-heading">
          <div>
            <span className="editor-eyebrow">{translate('СОБЕРИТЕ ЗАГРУЗКУ')}</span>
            <h2>{translate('3D-редактор')}</h2>
          </div>
          <div className="editor-heading-actions">
            <button type="button" className="btn" disabled={props.disabled || !props.canUndo} onClick={ctl.undo}>
              {translate('Отменить изменение')}
            </button>
            <button type="button" className="btn" disabled={props.disabled || !props.canRedo} onClick={ctl.redo}>
              {translate('Повторить изменение')}
            </button>
            <button type="button" className="btn" onClick={props.onClose}>
              {translate('Закрыть 3D-редактор')}
            </button>
          </div>
        </header>
        <p className="editor-intro">
          {adding
            ? translate('Выберите груз и ставьте блоки на пол или рядом с другим грузом.')
            : translate('Перемещайте груз как блоки. Все размеры соблюдаются в масштабе.')}
        </p>
        <Choice<EditorMode>
          label={translate('Режим редактора')}
          value={state.mode}
          options={[
            ['add', translate('Добавить груз')],
            ['move', translate('Переместить')],
          ]}
          onChoose={ctl.setMode}
        />

        {adding ? <Inventory ctl={ctl} derived={derived} state={state} size={size} /> : <UnitChooser ctl={ctl} derived={derived} tool={state.tool} />}

        {ghost !== null && derived.ghostRow !== null ? (
          <GhostControls ctl={ctl} state={state} derived={derived} ghost={ghost} row={derived.ghostRow} system={system} len={len} unit={unit} size={size} canApply={canApply} />
        ) : (
          <div className="editor-empty">
            <strong>{adding ? translate('Выберите груз из списка') : translate('Выберите груз в сцене')}</strong>
            <p>{adding ? translate('Ставьте доступные места по одному в натуральную величину.') : translate('Или выберите грузовое место в списке выше.')}</p>
          </div>
        )}

        <footer className="editor-footer">
          <p className="editor-shortcuts">{walking ? walkHint : translate('Стрелки — перемещение · PgUp/PgDn — высота · R — поворот · Esc — отмена')}</p>
          <button type="button" className="btn" onClick={props.onPlayback}>
            {translate('Показать порядок загрузки')}
          </button>
          <p className="editor-note">
            {adding
              ? translate('Каждый поставленный блок сохраняется. Отмена возвращает к предыдущему шагу.')
              : translate('Предпросмотр не меняет план. Применение сохраняет один шаг истории.')}
          </p>
          <button type="button" className="btn" disabled={props.disabled || props.plan.placements.length === 0} onClick={ctl.startEmpty}>
            {translate('Начать с пустых контейнеров')}
          </button>
        </footer>
      </aside>
    </section>
  );
}

function Choice<T extends string>(p: {
  label: string;
  value: T;
  options: readonly [T, string][];
  onChoose: (value: T) => void;
  disabled?: boolean;
}) {
  return (
    <div className="editor-choice" role="group" aria-label={p.label}>
      <span className="editor-label">{p.label}</span>
      <div className="editor-segments">
        {p.options.map(([value, text]) => (
          <button key={value} type="button" className="btn" aria-pressed={p.value === value} disabled={p.disabled} onClick={() => p.onChoose(value)}>
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}

function Inventory({ ctl, derived, state, size }: { ctl: EditorController; derived: Derived; state: PanelState; size: (s: CargoItem) => string }) {
  const { inventory } = derived;
  const message =
    inventory.length === 0
      ? translate('Добавьте груз в проект, затем выберите его здесь.')
      : inventory.every((r) => r.remaining === 0)
        ? translate('Весь груз размещён. Поставленные блоки можно перемещать.')
        : null;
  // A chosen row that cannot give a unit (all placed, or the plan refused) says why.
  const refusal = derived.ghost === null && derived.preview !== null && derived.preview.error !== null ? derived.preview.error : null;
  return (
    <div className="editor-inventory">
      <div className="editor-inventory-head">
        <span className="editor-label">{translate('Груз для размещения')}</span>
        <span>{translate('Размещено {p0} из {p1}', { p0: derived.placedCount, p1: derived.totalCount })}</span>
      </div>
      {message !== null && <p className="editor-inventory-message">{message}</p>}
      <ul>
        {inventory.map(({ row, remaining }) => (
          <li key={row.id}>
            <button
              type="button"
              className="editor-row"
              aria-pressed={state.row === row.id}
              disabled={remaining === 0}
              onClick={() => ctl.chooseRow(row.id)}
            >
              <span className="editor-swatch" style={{ background: row.color }} />
              <span className="editor-row-name">{row.name}</span>
              <span className="editor-row-size">{size(row)}</span>
              <span className="editor-row-left">
                <b>{remaining}</b> {translate('осталось')}
              </span>
            </button>
          </li>
        ))}
      </ul>
      {refusal !== null && <p className="editor-refusal">{translatedLines(refusal)}</p>}
    </div>
  );
}

function UnitChooser({ ctl, derived, tool }: { ctl: EditorController; derived: Derived; tool: EditorTool }) {
  const props = ctl.current;
  const rows = new Map(props.project.cargo.map((r) => [r.id, r]));
  const selected = derived.selectedPlacement?.unitId ?? '';
  return (
    <div className="editor-unit">
      <label className="editor-label">
        {translate('Грузовое место')}
        <select value={selected} onChange={(event) => ctl.chooseUnit(event.target.value === '' ? null : event.target.value)}>
          <option value="">{translate('Выберите груз')}</option>
          {derived.placements.map((p) => (
            <option key={p.unitId} value={p.unitId}>
              {`${rows.get(p.cargoId)?.name ?? p.cargoId} · #${p.instance}`}
            </option>
          ))}
        </select>
      </label>
      <Choice<EditorTool>
        label={translate('Инструмент перемещения')}
        value={tool}
        options={[
          ['move', translate('Перетаскивание')],
          ['surface', translate('Поставить на поверхность')],
        ]}
        onChoose={ctl.setTool}
      />
    </div>
  );
}

function translatedLines(text: string): string {
  return text
    .split('\n')
    .map((line) => translate(line))
    .join('\n');
}

interface GhostProps {
  ctl: EditorController;
  state: PanelState;
  derived: Derived;
  ghost: Placement;
  row: CargoItem;
  system: UnitSystem;
  len: (value: number) => string;
  unit: string;
  size: (s: { length: number; width: number; height: number }) => string;
  canApply: boolean;
}

function orientationText(o: OrientedSize, index: number, row: CargoItem, len: (v: number) => string, unit: string): string {
  let text = `${len(o.length)} × ${len(o.width)} × ${len(o.height)} ${unit}`;
  if (row.shape === 'cylinder') text += ` · ${(o.cylinderAxis ?? 'z').toUpperCase()}`;
  if (row.massCenter !== undefined) text += ` · ${index + 1}`;
  return text;
}

function GhostControls({ ctl, state, derived, ghost, row, system, len, unit, size, canApply }: GhostProps) {
  const props = ctl.current;
  const { locked, preview, removal, clearances, orientations, orientation, selectedPlacement } = derived;
  const adding = state.mode === 'add';
  const valid = preview?.valid === true;
  const changed = preview?.changed === true;
  const pinned = selectedPlacement !== null && (props.project.fixedPlacements ?? []).some((p) => p.unitId === selectedPlacement.unitId);

  let line: string;
  let tone: 'locked' | 'valid' | 'invalid';
  if (locked) {
    line = translate('Открепите груз, чтобы переместить его.');
    tone = 'locked';
  } else {
    tone = valid ? 'valid' : 'invalid';
    if (preview?.error) line = translatedLines(preview.error);
    else if (changed) line = translate('Пересечений нет. Опоры и ограничения соблюдены.');
    else line = translate('Выберите новое положение в сцене или введите координаты.');
  }

  const distances: [string, number | undefined][] = [
    [msg('До закрытого торца'), clearances?.back],
    [msg('До двери'), clearances?.front],
    [msg('До левой стены'), clearances?.left],
    [msg('До правой стены'), clearances?.right],
    [msg('Над полом'), clearances?.floor],
    [msg('До потолка'), clearances?.ceiling],
  ];
  const nudge = (label: string, text: string, axis: 'x' | 'y' | 'z', direction: 1 | -1) => (
    <button type="button" className="btn" aria-label={label} title={label} disabled={locked} onClick={() => ctl.nudge(axis, direction)}>
      {text}
    </button>
  );

  return (
    <div className="editor-ghost">
      <div className="editor-size" style={{ borderColor: row.color }}>
        <span className="editor-swatch" style={{ background: row.color }} />
        <strong>{size(ghost)}</strong>
        <span>{translate('Длина × ширина × высота')}</span>
      </div>

      <div className="editor-step-row">
        <label className="editor-label">
          {translate('Шаг сетки')}
          <select value={state.step} onChange={(event) => ctl.setStep(Number(event.target.value) as (typeof GRID_STEPS)[number])}>
            {GRID_STEPS.map((s) => (
              <option key={s} value={s}>{`${len(s)} ${unit}`}</option>
            ))}
          </select>
        </label>
        <button type="button" className="btn" title={translate('Повернуть · R')} disabled={locked} onClick={ctl.turn}>
          {translate('Повернуть')}
        </button>
      </div>

      <fieldset className="editor-coordinates" disabled={locked}>
        <legend>{measurementText(msg('Позиция, см'), undefined, system)}</legend>
        {(['x', 'y', 'z'] as const).map((axis) => (
          <label key={axis}>
            <span>{`${axis.toUpperCase()}, ${unit}`}</span>
            <MetricInput
              quantity="length"
              unitSystem={system}
              step={0.1}
              precision={system === 'imperial' ? 3 : 1}
              value={ghost[axis]}
              disabled={locked}
              aria-label={`${axis.toUpperCase()}, ${unit}`}
              data-axis={axis}
              onChange={(value) => ctl.draft({ [axis]: value ?? 0 })}
            />
          </label>
        ))}
      </fieldset>

      <div className="editor-nudges">
        <div className="editor-pad">
          <span />
          {nudge(translate('Сдвинуть в отрицательную сторону по Y'), '−Y', 'y', -1)}
          <span />
          {nudge(translate('Сдвинуть в отрицательную сторону по X'), '−X', 'x', -1)}
          <span className="editor-pad-label">XY</span>
          {nudge(translate('Сдвинуть в положительную сторону по X'), '+X', 'x', 1)}
          <span />
          {nudge(translate('Сдвинуть в положительную сторону по Y'), '+Y', 'y', 1)}
          <span />
        </div>
        <div className="editor-height">
          {nudge(translate('Поднять груз'), translate('Вверх'), 'z', 1)}
          {nudge(translate('Опустить груз'), translate('Вниз'), 'z', -1)}
          <button type="button" className="btn" disabled={locked} onClick={ctl.toFloor}>
            {translate('На пол')}
          </button>
        </div>
      </div>

      {orientations.length > 0 && (
        <label className="editor-label">
          {translate('Ориентация')}
          <select value={orientation} disabled={locked} onChange={(event) => ctl.chooseOrientation(Number(event.target.value))}>
            {orientation < 0 && <option value={-1}>{size(ghost)}</option>}
            {orientations.map((o, i) => (
              <option key={i} value={i}>
                {orientationText(o, i, row, len, unit)}
              </option>
            ))}
          </select>
        </label>
      )}

      <div className="editor-distances">
        <span className="editor-label">{translate('Расстояния до границ контейнера')}</span>
        <dl>
          {distances.map(([label, value]) => (
            <div key={label} data-negative={value !== undefined && value < 0 ? 'true' : undefined}>
              <dt>{translate(label)}</dt>
              <dd>{value === undefined ? '—' : len(value)}</dd>
            </div>
          ))}
        </dl>
      </div>

      <p className={`editor-validity editor-validity--${tone}`} aria-live="polite">
        {line}
      </p>
      {props.saveError !== '' && (
        <p className="editor-save-error" role="alert">
          {translate(props.saveError)}
        </p>
      )}

      <div className="editor-apply">
        <button type="button" className="btn primary" disabled={!canApply} onClick={ctl.apply}>
          {adding ? translate('Поставить груз') : translate('Применить положение')}
        </button>
        {!adding && (
          <button type="button" className="btn" disabled={!changed} onClick={ctl.resetPreview}>
            {translate('Отменить перемещение')}
          </button>
        )}
      </div>

      {!adding && selectedPlacement !== null && (
        <div className="editor-unit-actions">
          <button type="button" className="btn" disabled={props.disabled} onClick={ctl.pin}>
            {pinned ? translate('Снять закрепление.') : translate('Закрепить')}
          </button>
          <button
            type="button"
            className="btn danger"
            disabled={props.disabled || locked || removal?.valid !== true}
            title={removal?.error ? translatedLines(removal.error) : translate('Вернуть груз в список')}
            onClick={ctl.remove}
          >
            {translate('Убрать груз')}
          </button>
          {!locked && removal !== null && !removal.valid && removal.error !== null && (
            <p className="editor-removal">{translatedLines(removal.error)}</p>
          )}
        </div>
      )}
    </div>
  );
}
