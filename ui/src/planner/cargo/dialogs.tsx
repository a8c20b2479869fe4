// The cargo tab's dialogs, opened through the root's modal host.
import { lazy } from 'react';
import type { CargoItem } from '../../engine';
import { cargoKindLabel } from '../../engine';
import { msg, translate } from '../../i18n';
import { Modal } from '../../shell';
import { useMeasurements } from '../../units';
import type { ModalComponentProps, ModalRegistry } from '../context';
import { usePlanner, usePlannerContext } from '../context';
import { PalletDetails } from '../pallets';
import { CargoItemForm } from './CargoItemForm';
import { sizesText } from './CargoList';
import { copyCargoRow, deleteCargoRow, importCargo, importedCargo, moveCargoRow, rowFromTemplate, saveCargoItem, saveCargoOrder, saveCargoTemplate } from './flows';
import { useCargoTab } from './ports';

// Loaded when first opened; the modal host shows its fallback meanwhile. The
// cargo form, the first dialog of a new project, comes with the page.
const CargoImportDialog = lazy(() => import('./CargoImportDialog').then((module) => ({ default: module.CargoImportDialog })));
const CargoOrderDialog = lazy(() => import('./CargoOrderDialog').then((module) => ({ default: module.CargoOrderDialog })));

function CargoFormDialog({ modal, onClose }: ModalComponentProps<'cargo'>) {
  const { ports, editBlocked } = useCargoTab();
  const simple = usePlanner((s) => s.experience.experience === 'simple');
  const save = async (row: CargoItem) => {
    if (await saveCargoItem(ports, row)) onClose();
  };
  // A pallet row shows its own details; the row form would lose its assembly.
  if (modal.cargo.pallet !== undefined) return <PalletDetails cargo={modal.cargo} disabled={editBlocked} onSave={(row) => void save(row)} onClose={onClose} />;
  return <CargoItemForm initial={modal.cargo} disabled={editBlocked} onSave={save} onClose={onClose} presentation={simple ? 'simple' : 'full'} />;
}

function CargoOrder({ modal, onClose }: ModalComponentProps<'cargoOrder'>) {
  const { select } = usePlannerContext();
  const { ports, editBlocked } = useCargoTab();
  const project = usePlanner(select.activeProject);
  const storageError = usePlanner((s) => s.storageError);
  return (
    <CargoOrderDialog
      // A new project starts a new dialog state.
      key={project.id}
      rows={project.cargo}
      initialId={modal.cargoId}
      saveError={storageError}
      disabled={editBlocked}
      onSave={(ids, selectedId) => saveCargoOrder(ports, ids, selectedId)}
      onClose={onClose}
    />
  );
}

function CargoActions({ modal, onClose }: ModalComponentProps<'cargoActions'>) {
  const { store, select } = usePlannerContext();
  const { ports, editBlocked } = useCargoTab();
  const cargo = usePlanner((s) => select.activeProject(s).cargo);
  const index = cargo.findIndex((row) => row.id === modal.cargo.id);
  const row = cargo[index] ?? modal.cargo;
  const open = store.getState().openModal;
  const copy = () => {
    const copied = copyCargoRow(ports, row);
    if (copied) open({ type: 'cargo', cargo: copied });
  };
  const template = async () => {
    if (await saveCargoTemplate(ports, row)) onClose();
  };
  const move = async (step: -1 | 1) => {
    if (await moveCargoRow(ports, row.id, step)) onClose();
  };
  return (
    <Modal title={translate('Позиция {p0} · {p1}', { p0: index + 1, p1: row.name })} onClose={onClose}>
      <div className="cargo-actions" data-testid="cargo-actions">
        <button type="button" className="planner-button" onClick={copy}>
          {translate('Создать копию позиции')}
        </button>
        <button type="button" className="planner-button" disabled={editBlocked} onClick={() => void template()}>
          {translate('Сохранить в шаблоны')}
        </button>
        <button type="button" className="planner-button" disabled={editBlocked || index <= 0} onClick={() => void move(-1)}>
          {translate('Переместить вверх')}
        </button>
        <button type="button" className="planner-button" disabled={editBlocked || index < 0 || index >= cargo.length - 1} onClick={() => void move(1)}>
          {translate('Переместить вниз')}
        </button>
        <button type="button" className="planner-button" onClick={() => open({ type: 'cargoOrder', cargoId: row.id })}>
          {translate('Переместить на позицию…')}
        </button>
        <button type="button" className="planner-button planner-button--danger" onClick={() => open({ type: 'delete', cargo: row })}>
          {translate('Удалить позицию')}
        </button>
      </div>
    </Modal>
  );
}

function DeleteCargo({ modal, onClose }: ModalComponentProps<'delete'>) {
  const { ports, editBlocked } = useCargoTab();
  const row = modal.cargo;
  return (
    <Modal title={translate('Удалить груз?')} onClose={onClose}>
      <p>{translate('«{p0}» — {p1} мест. Отмените это изменение кнопкой ↶ или Ctrl+Z.', { p0: row.name, p1: row.quantity })}</p>
      <div className="cargo-form__actions">
        <button type="button" className="planner-button" onClick={onClose}>
          {translate('Оставить')}
        </button>
        <button type="button" className="planner-button planner-button--danger" disabled={editBlocked} onClick={() => void deleteCargoRow(ports, row.id)}>
          {translate('Удалить')}
        </button>
      </div>
    </Modal>
  );
}

function Templates({ onClose }: ModalComponentProps<'templates'>) {
  const { store } = usePlannerContext();
  const { ports } = useCargoTab();
  const catalog = usePlanner((s) => s.workspace.catalog);
  const m = useMeasurements();
  return (
    <Modal title={translate('Добавить груз из шаблона')} onClose={onClose} wide>
      {catalog.length === 0 ? (
        <p>
          {translate(
            'Шаблонов пока нет. Откройте действия нужной позиции (⋯) и выберите «Сохранить в шаблоны» или сохраните весь список в каталог.',
          )}
        </p>
      ) : (
        <div className="cargo-templates">
          {catalog.map((item, index) => (
            <button
              key={item.id}
              type="button"
              className="cargo-templates__item"
              onClick={() => store.getState().openModal({ type: 'cargo', cargo: rowFromTemplate(ports, item) })}
            >
              <strong>
                {index + 1}. {item.name}
              </strong>
              <small>
                {translate(cargoKindLabel(item))} · {sizesText(item, m)} ·{' '}
                {item.weight === null ? translate('вес неизвестен') : m.text(msg('{p0} кг за место'), { p0: m.n(item.weight, 'mass', 2) })}
              </small>
            </button>
          ))}
          <p className="cargo-form__note">{translate('Количество и параметры можно изменить перед добавлением')}</p>
        </div>
      )}
    </Modal>
  );
}

function ImportDialog({ onClose }: ModalComponentProps<'import'>) {
  const { select, engine, store } = usePlannerContext();
  const { ports, editBlocked } = useCargoTab();
  const project = usePlanner(select.activeProject);
  const onImport = async (rows: readonly CargoItem[], replace: boolean): Promise<string | null> => {
    const result = importedCargo(ports, rows, replace);
    if ('error' in result) return result.error;
    await importCargo(ports, result.cargo);
    return null;
  };
  const onAIImport = () => store.getState().openModal({ type: 'aiImport' });
  return <CargoImportDialog project={project} engine={engine} disabled={editBlocked} onImport={onImport} onClose={onClose} onAIImport={onAIImport} />;
}

export const cargoDialogs: ModalRegistry = {
  cargo: CargoFormDialog,
  cargoOrder: CargoOrder,
  cargoActions: CargoActions,
  delete: DeleteCargo,
  templates: Templates,
  import: ImportDialog,
};
