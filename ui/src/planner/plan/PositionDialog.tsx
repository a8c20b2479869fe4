// The unit position dialog: a placed unit's corner and orientation, checked
// by the engine against every other unit before it is stored.
import { useMemo, useState, type FormEvent } from 'react';
import type { ManualBox } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { Modal } from '../../shell';
import { MetricInput, useMeasurements } from '../../units';
import type { ModalComponentProps, ModalRegistry } from '../context';
import { usePlanner, usePlannerContext } from '../context';
import type { PlanningRuns } from '../runs';
import { saveUnitPosition } from './flows';
import { currentOption, orientationOptions } from './position';
import { usePlanFlows } from './VisualizationCard';

const TEXTS = {
  title: msg('Положение груза'),
  unit: msg('{p0} · место {p1}'),
  axesNote: msg('X — от глухой стенки, Y — от боковой стенки, Z — от пола.'),
  orientation: msg('Ориентация места'),
  axis: msg('· ось {p0}'),
  massCenter: msg('· ЦТ {p0} см'),
  note: msg('Перед сохранением проверим пересечения, границы и опору всех грузов. Порядок загрузки обновится автоматически.'),
  cancel: msg('Отмена'),
  apply: msg('Проверить и применить'),
};

function PositionDialog({ modal, onClose, runs }: ModalComponentProps<'move'> & { runs: PlanningRuns }) {
  const { engine, select } = usePlannerContext();
  useLocale();
  const measures = useMeasurements();
  const flows = usePlanFlows(runs);
  const project = usePlanner(select.activeProject);
  const blocked = usePlanner((s) => s.updateApplying || s.commitRunning);
  const placement = modal.placement;
  const row = project.cargo.find((candidate) => candidate.id === placement.cargoId);
  const options = useMemo(() => (row ? orientationOptions(engine, row, placement) : []), [engine, row, placement]);
  const [position, setPosition] = useState<{ x: number | null; y: number | null; z: number | null }>({ x: placement.x, y: placement.y, z: placement.z });
  const [choice, setChoice] = useState(() => Math.max(0, currentOption(options, placement)));
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);

  const optionText = (index: number) => {
    const option = options[index]!;
    const { size } = option;
    let text = `${measures.n(size.length)} × ${measures.n(size.width)} × ${measures.n(size.height)} ${measures.u()}`;
    if (size.cylinderAxis) text += ' ' + translate(TEXTS.axis, { p0: size.cylinderAxis.toUpperCase() });
    if (option.massCenter) {
      const c = option.massCenter;
      text += ' ' + measures.text(TEXTS.massCenter, { p0: `${measures.n(c.x)} / ${measures.n(c.y)} / ${measures.n(c.z)}` });
    }
    return text;
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const option = options[choice];
    if (!option || position.x === null || position.y === null || position.z === null) return;
    const { size } = option;
    const box: ManualBox = {
      x: position.x,
      y: position.y,
      z: position.z,
      length: size.length,
      width: size.width,
      height: size.height,
      ...(size.cylinderAxis ? { cylinderAxis: size.cylinderAxis } : {}),
      ...(size.orientationCode ? { orientationCode: size.orientationCode } : {}),
    };
    setSaving(true);
    const failure = await saveUnitPosition(flows, placement, box);
    setSaving(false);
    if (failure === null) onClose();
    else setError(failure);
  };

  const field = (axis: 'x' | 'y' | 'z') => (
    <label className="plan-position__field">
      {axis.toUpperCase()}
      <MetricInput
        quantity="length"
        min={0}
        step={0.1}
        required
        value={position[axis]}
        data-testid={`position-${axis}`}
        onChange={(value) => setPosition((current) => ({ ...current, [axis]: value }))}
      />
    </label>
  );
  return (
    <Modal title={translate(TEXTS.title)} onClose={onClose}>
      <form className="plan-position" onSubmit={(event) => void submit(event)} data-testid="position-dialog">
        <p>{translate(TEXTS.unit, { p0: row?.name ?? placement.cargoId, p1: placement.instance })}</p>
        <div className="plan-position__fields">
          {field('x')}
          {field('y')}
          {field('z')}
        </div>
        <p className="plan-note">{translate(TEXTS.axesNote)}</p>
        <label className="plan-position__field">
          {translate(TEXTS.orientation)}
          <select value={choice} data-testid="position-orientation" onChange={(event) => setChoice(Number(event.target.value))}>
            {options.map((_, index) => (
              <option key={index} value={index}>
                {optionText(index)}
              </option>
            ))}
          </select>
        </label>
        <p className="plan-note">{translate(TEXTS.note)}</p>
        {error ? (
          <p className="plan-error" role="alert">
            {translate(error)}
          </p>
        ) : null}
        <div className="plan-dialog__actions">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate(TEXTS.cancel)}
          </button>
          <button type="submit" className="planner-button plan-primary" disabled={blocked || saving} data-testid="position-apply">
            {translate(TEXTS.apply)}
          </button>
        </div>
      </form>
    </Modal>
  );
}

/** The plan's dialogs for the root's modal host. */
export function planDialogs(runs: PlanningRuns): ModalRegistry {
  return { move: (props: ModalComponentProps<'move'>) => <PositionDialog {...props} runs={runs} /> };
}
