// The cargo order dialog: the order is kept here until "Save order".
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { CargoItem } from '../../engine';
import { translate } from '../../i18n';
import { Modal } from '../../shell';
import { CARGO_MESSAGES } from './messages';
import { movedTo, ORDER_KEYS, parsedPosition } from './order';

export interface CargoOrderDialogProps {
  readonly rows: readonly CargoItem[];
  readonly initialId: string;
  readonly saveError?: string | null;
  readonly disabled?: boolean;
  readonly onSave: (ids: readonly string[], selectedId: string) => Promise<boolean> | boolean;
  readonly onClose: () => void;
}

export function CargoOrderDialog({ rows, initialId, saveError, disabled = false, onSave, onClose }: CargoOrderDialogProps) {
  const saved = rows.map((row) => row.id);
  const [ids, setIds] = useState<readonly string[]>(saved);
  const [selected, setSelected] = useState(() => (saved.includes(initialId) ? initialId : (saved[0] ?? '')));
  const index = ids.indexOf(selected);
  const [position, setPosition] = useState(String(index + 1));
  const [error, setError] = useState('');
  const items = useRef(new Map<string, HTMLLIElement>());
  const positionField = useRef<HTMLInputElement>(null);
  const names = new Map(rows.map((row) => [row.id, row.name]));
  const count = ids.length;

  // The selected item is in view and focused whenever it or its place changes.
  useEffect(() => {
    const item = items.current.get(selected);
    if (!item) return;
    item.focus({ preventScroll: true });
    item.scrollIntoView({ block: 'nearest' });
  }, [selected, index]);

  const moveTo = (target: number) => {
    const next = movedTo(ids, selected, target);
    if (next === ids) return;
    setIds(next);
    setPosition(String(next.indexOf(selected) + 1));
    setError('');
  };
  const select = (id: string) => {
    setSelected(id);
    setPosition(String(ids.indexOf(id) + 1));
  };
  const onKeys = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const step = ORDER_KEYS[event.key];
    if (step === undefined) return;
    event.preventDefault();
    event.stopPropagation();
    moveTo(Number.isFinite(step) ? index + step : step < 0 ? 0 : count - 1);
  };
  const changed = ids.some((id, at) => id !== saved[at]) || position !== String(saved.indexOf(selected) + 1);
  const submit = async () => {
    const parsed = parsedPosition(position, count);
    if (parsed === null) {
      setError(translate(CARGO_MESSAGES.badPosition, { p0: count }));
      positionField.current?.focus();
      return;
    }
    const next = movedTo(ids, selected, parsed - 1);
    setIds(next);
    setError('');
    if (!(await onSave(next, selected))) setError(translate(CARGO_MESSAGES.orderFailed));
  };

  return (
    <Modal title={translate('Порядок грузов')} onClose={onClose}>
      <div className="cargo-order" data-testid="cargo-order">
        <p className="cargo-order__help">
          {translate(
            'Выберите груз и перемещайте его клавишами ↑ / ↓. Home / End — в начало / конец, Page Up / Down — на 10 позиций. Изменения сохраняются после нажатия «Сохранить порядок».',
          )}
        </p>
        <p className="cargo-order__current">
          <strong>{names.get(selected)}</strong> {translate('Позиция {p0} из {p1}', { p0: index + 1, p1: count })}
        </p>
        <div className="cargo-order__controls" role="group" onKeyDown={onKeys}>
          <button type="button" className="planner-button" disabled={index <= 0} onClick={() => moveTo(0)}>
            {translate('В начало')}
          </button>
          <button type="button" className="planner-button" disabled={index <= 0} onClick={() => moveTo(index - 1)}>
            {translate('Вверх')}
          </button>
          <button type="button" className="planner-button" disabled={index >= count - 1} onClick={() => moveTo(index + 1)}>
            {translate('Вниз')}
          </button>
          <button type="button" className="planner-button" disabled={index >= count - 1} onClick={() => moveTo(count - 1)}>
            {translate('В конец')}
          </button>
          <label className="cargo-order__position">
            <span>{translate('Новая позиция')}</span>
            <input
              ref={positionField}
              type="number"
              min={1}
              max={count}
              step={1}
              value={position}
              onChange={(e) => setPosition(e.target.value)}
            />
          </label>
          <button
            type="button"
            className="planner-button"
            onClick={() => {
              const parsed = parsedPosition(position, count);
              if (parsed === null) {
                setError(translate(CARGO_MESSAGES.badPosition, { p0: count }));
                positionField.current?.focus();
              } else moveTo(parsed - 1);
            }}
          >
            {translate('Переместить')}
          </button>
        </div>
        <ol className="cargo-order__list" aria-label={translate('Порядок позиций')} onKeyDown={onKeys}>
          {ids.map((id, at) => (
            <li
              key={id}
              ref={(element) => {
                if (element) items.current.set(id, element);
                else items.current.delete(id);
              }}
              tabIndex={id === selected ? 0 : -1}
              aria-selected={id === selected}
              data-testid="order-item"
              onFocus={() => id !== selected && select(id)}
              onClick={() => select(id)}
            >
              <span className="cargo-order__number">{at + 1}</span> {names.get(id)}
            </li>
          ))}
        </ol>
        <p className="cargo-order__note">
          {translate('Показаны все: {p0} позиций. Сохранение включит приоритет «По порядку списка». Затем пересчитайте загрузку.', { p0: count })}
        </p>
        {error !== '' ? (
          <p className="cargo-form__error" role="alert">
            {error}
          </p>
        ) : null}
        {saveError ? (
          <p className="cargo-form__error" role="alert">
            {translate(saveError)}
          </p>
        ) : null}
        <div className="cargo-form__actions">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate('Отмена')}
          </button>
          <button type="button" className="planner-button planner-button--primary" disabled={disabled || !changed} onClick={() => void submit()}>
            {translate('Сохранить порядок')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
