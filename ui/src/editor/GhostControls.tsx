// The unit being placed or moved: its size, grid step, coordinates, nudges,
// orientation, distances to the walls, validity and the actions on it.
import { msg, translate } from '../i18n';
import { measurementText, MetricInput } from '../units';
import type { CargoItem, Placement } from '../engine';
import type { OrientedSize } from './orientations';
import { translatedLines, type PanelView } from './panel-view';
import { GRID_STEPS } from './preferences';

interface GhostProps {
  readonly view: PanelView;
  readonly ghost: Placement;
  readonly row: CargoItem;
}

function orientationText(o: OrientedSize, index: number, row: CargoItem, len: (v: number) => string, unit: string): string {
  let text = `${len(o.length)} × ${len(o.width)} × ${len(o.height)} ${unit}`;
  if (row.shape === 'cylinder') text += ` · ${(o.cylinderAxis ?? 'z').toUpperCase()}`;
  if (row.massCenter !== undefined) text += ` · ${index + 1}`;
  return text;
}

export function GhostControls({ view, ghost, row }: GhostProps) {
  const { ctl, state, derived, system, len, unit, size, canApply, adding, valid } = view;
  const props = ctl.current;
  const { locked, preview, removal, clearances, orientations, orientation, selectedPlacement } = derived;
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
