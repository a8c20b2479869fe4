// Add mode: the rows still to place, each with what is left of it.
import { translate } from '../i18n';
import { translatedLines, type PanelView } from './panel-view';

export function Inventory({ view }: { view: PanelView }) {
  const { ctl, derived, state, size } = view;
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
