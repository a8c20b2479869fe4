// What a dialog of the planner is handed, and the registry of one dialog per
// type that the page's dialog host opens from.
import type { ComponentType } from 'react';
import type { ModalRecord, ModalType } from '../state';

export interface ModalComponentProps<T extends ModalType = ModalType> {
  readonly modal: Extract<ModalRecord, { type: T }>;
  readonly onClose: () => void;
}

export type ModalRegistry = { readonly [T in ModalType]?: ComponentType<ModalComponentProps<T>> };
