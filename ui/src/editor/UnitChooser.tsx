// Move mode: which placed unit to edit, and how to move it.
import { translate } from '../i18n';
import { Choice } from './Choice';
import type { PanelView } from './panel-view';
import type { EditorTool } from './preferences';

export function UnitChooser({ view }: { view: PanelView }) {
  const { ctl, derived } = view;
  const tool = view.state.tool;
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
