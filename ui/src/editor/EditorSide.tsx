// The editor's side panel: history and close, the mode, the inventory (add
// mode) or the unit chooser (move mode), the unit's controls, and the footer.
import { translate } from '../i18n';
import { Choice } from './Choice';
import { GhostControls } from './GhostControls';
import { Inventory } from './Inventory';
import type { PanelView } from './panel-view';
import type { EditorMode } from './preferences';
import { UnitChooser } from './UnitChooser';

export function EditorSide({ view }: { view: PanelView }) {
  const { ctl, state, derived, walking, adding, valid, walkHint } = view;
  const props = ctl.current;
  const { ghost } = derived;
  return (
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

      {adding ? <Inventory view={view} /> : <UnitChooser view={view} />}

      {ghost !== null && derived.ghostRow !== null ? (
        <GhostControls view={view} ghost={ghost} row={derived.ghostRow} />
      ) : (
        <div className="editor-empty">
          <strong>{adding ? translate('Выберите груз из списка') : translate('Выберите груз в сцене')}</strong>
          <p>
            {adding
              ? translate('Ставьте доступные места по одному в натуральную величину.')
              : translate('Или выберите грузовое место в списке выше.')}
          </p>
        </div>
      )}

      <footer className="editor-footer">
        <p className="editor-shortcuts">
          {walking ? walkHint : translate('Стрелки — перемещение · PgUp/PgDn — высота · R — поворот · Esc — отмена')}
        </p>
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
  );
}
