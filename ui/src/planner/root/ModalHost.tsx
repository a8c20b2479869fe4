// The one open dialog. Each type's dialog comes from the registry; parts
// loaded on demand show their fallback while they load. Opening a dialog
// replaces the open one, so two are never shown together.
import { Suspense, type ComponentType } from 'react';
import { translate } from '../../i18n';
import { usePlanner, type ModalComponentProps, type ModalRegistry } from '../context';

export function DialogLoading() {
  return (
    <div className="planner-loading" role="status">
      <span className="planner-spinner" aria-hidden="true" />
      {translate('Открытие диалога…')}
    </div>
  );
}

export function ModalHost({ registry }: { registry: ModalRegistry }) {
  const modal = usePlanner((state) => state.modal);
  const close = usePlanner((state) => state.closeModal);
  if (!modal) return null;
  const Dialog = registry[modal.type] as ComponentType<ModalComponentProps> | undefined;
  if (!Dialog) return null;
  return (
    <Suspense fallback={<DialogLoading />}>
      <Dialog key={modal.type} modal={modal} onClose={close} />
    </Suspense>
  );
}
