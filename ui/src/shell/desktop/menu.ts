// The application menu's model: ids, enablement, labels and keyboard shortcuts,
// shared by the native menu and the page's own key handling.
import { msg, type Translator } from '../../i18n';

export const menuCommandIds = [
  'new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signIn', 'signOut',
] as const;

export type MenuCommandId = (typeof menuCommandIds)[number];
export type MenuEnablement = Record<MenuCommandId, boolean>;
export type MenuLabels = Record<MenuCommandId | 'file' | 'edit', string>;

export interface MenuContext {
  ready: boolean;
  busy: boolean;
  locked: boolean;
  hasPlan: boolean;
  canUndo: boolean;
  canRedo: boolean;
  exporting: boolean;
  cloudEnabled: boolean;
  hasCloudSession: boolean;
}

export function isMenuCommandId(value: unknown): value is MenuCommandId {
  return typeof value === 'string' && (menuCommandIds as readonly string[]).includes(value);
}

export function menuEnablement(c: MenuContext): MenuEnablement {
  const editable = c.ready && !c.busy && !c.locked;
  return {
    new: editable,
    open: !c.busy,
    save: editable,
    saveAs: editable,
    exportPdf: editable && c.hasPlan && !c.exporting,
    undo: editable && c.canUndo,
    redo: editable && c.canRedo,
    settings: true,
    help: true,
    about: true,
    signIn: c.cloudEnabled && !c.hasCloudSession && !c.busy,
    signOut: c.hasCloudSession && !c.busy,
  };
}

/** Twelve "1"/"0" characters in id order. */
export function enablementSignature(enablement: MenuEnablement): string {
  return menuCommandIds.map((id) => (enablement[id] ? '1' : '0')).join('');
}

const labelKeys: Readonly<Record<keyof MenuLabels, string>> = Object.freeze({
  new: msg('Новый проект'),
  open: msg('Открыть…'),
  save: msg('Сохранить'),
  saveAs: msg('Сохранить как…'),
  exportPdf: msg('Экспорт PDF'),
  undo: msg('Отменить'),
  redo: msg('Вернуть действие'),
  settings: msg('Настройки проекта'),
  help: msg('Справка'),
  about: msg('О программе'),
  signIn: msg('Войти'),
  signOut: msg('Выйти…'),
  file: msg('Файл'),
  edit: msg('Правка'),
});

export function menuLabels(translate: Translator): MenuLabels {
  const labels = {} as MenuLabels;
  for (const key of Object.keys(labelKeys) as (keyof MenuLabels)[]) labels[key] = translate(labelKeys[key]);
  return labels;
}

export type MenuPlatform = string;

interface Shortcut {
  key: string;
  shift: boolean;
  plain?: boolean;
}

const shortcuts: Readonly<Partial<Record<MenuCommandId, Shortcut>>> = Object.freeze({
  new: { key: 'n', shift: false },
  open: { key: 'o', shift: false },
  save: { key: 's', shift: false },
  saveAs: { key: 's', shift: true },
  exportPdf: { key: 'e', shift: true },
  undo: { key: 'z', shift: false },
  settings: { key: ',', shift: false },
  help: { key: 'f1', shift: false, plain: true },
});

// Redo differs: Ctrl+Y (and Ctrl+Shift+Z) elsewhere, Shift+Command+Z on macOS.
function shortcutOf(id: MenuCommandId, mac: boolean): Shortcut | undefined {
  if (id === 'redo') return mac ? { key: 'z', shift: true } : { key: 'y', shift: false };
  return shortcuts[id];
}

export function isMacPlatform(platform: MenuPlatform): boolean {
  return platform === 'macos' || platform === 'darwin' || platform === 'mac';
}

export function shortcutLabel(id: MenuCommandId, platform: MenuPlatform): string | null {
  const mac = isMacPlatform(platform);
  const shortcut = shortcutOf(id, mac);
  if (!shortcut) return null;
  if (shortcut.plain) return 'F1';
  const key = shortcut.key.length === 1 ? shortcut.key.toUpperCase() : shortcut.key;
  return mac ? `${shortcut.shift ? '⇧' : ''}⌘${key}` : `Ctrl+${shortcut.shift ? 'Shift+' : ''}${key}`;
}

export interface MenuKeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function matchMenuShortcut(event: MenuKeyPress, platform: MenuPlatform): MenuCommandId | null {
  if (event.altKey) return null;
  const mac = isMacPlatform(platform);
  const key = event.key.toLowerCase();
  const primary = mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  for (const id of menuCommandIds) {
    const shortcut = shortcutOf(id, mac);
    if (!shortcut || shortcut.key !== key) continue;
    if (shortcut.plain) {
      if (!event.ctrlKey && !event.metaKey && !event.shiftKey) return id;
    } else if (primary && event.shiftKey === shortcut.shift) {
      return id;
    }
  }
  if (!mac && primary && event.shiftKey && key === 'z') return 'redo';
  return null;
}
