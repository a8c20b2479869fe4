import { describe, expect, it, vi } from 'vitest';
import { matchMenuShortcut, menuCommandIds, menuEnablement, menuLabels, shortcutLabel, type MenuCommandId, type MenuContext } from './menu';
import { MenuBridgeCore, nativeMenuHandler } from './useMenuBridge';

const idle: MenuContext = {
  ready: true, busy: false, locked: false, hasPlan: true, canUndo: true, canRedo: true,
  exporting: false, cloudEnabled: true, hasCloudSession: false,
};
const enabledIds = (context: Partial<MenuContext>) =>
  Object.entries(menuEnablement({ ...idle, ...context })).filter(([, on]) => on).map(([id]) => id);

describe('menuEnablement', () => {
  it.each<[string, Partial<MenuContext>, string[]]>([
    ['idle with a plan', {}, ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signIn']],
    ['no plan', { hasPlan: false }, ['new', 'open', 'save', 'saveAs', 'undo', 'redo', 'settings', 'help', 'about', 'signIn']],
    ['busy', { busy: true }, ['settings', 'help', 'about']],
    ['locked', { locked: true }, ['open', 'settings', 'help', 'about', 'signIn']],
    ['not ready', { ready: false }, ['open', 'settings', 'help', 'about', 'signIn']],
    ['exporting, nothing to undo or redo', { exporting: true, canUndo: false, canRedo: false }, ['new', 'open', 'save', 'saveAs', 'settings', 'help', 'about', 'signIn']],
    ['signed in', { hasCloudSession: true }, ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about', 'signOut']],
    ['cloud off', { cloudEnabled: false }, ['new', 'open', 'save', 'saveAs', 'exportPdf', 'undo', 'redo', 'settings', 'help', 'about']],
  ])('%s', (_, context, expected) => {
    expect(enabledIds(context)).toEqual(expected);
  });

  it('keeps the fixed id order', () => {
    expect(Object.keys(menuEnablement(idle))).toEqual([...menuCommandIds]);
  });
});

describe('menuLabels', () => {
  it('translates the twelve commands and the two submenus', () => {
    const labels = menuLabels((text) => `[${text ?? ''}]`);
    expect(Object.keys(labels).sort()).toEqual([...menuCommandIds, 'file', 'edit'].sort());
    expect(labels.redo).toBe('[Вернуть действие]');
    expect(labels.file).toBe('[Файл]');
  });
});

describe('shortcutLabel', () => {
  it.each<[MenuCommandId, string, string | null]>([
    ['save', 'windows', 'Ctrl+S'],
    ['saveAs', 'linux', 'Ctrl+Shift+S'],
    ['saveAs', 'macos', '⇧⌘S'],
    ['settings', 'linux', 'Ctrl+,'],
    ['settings', 'macos', '⌘,'],
    ['redo', 'linux', 'Ctrl+Y'],
    ['redo', 'macos', '⇧⌘Z'],
    ['help', 'macos', 'F1'],
    ['help', 'linux', 'F1'],
    ['about', 'linux', null],
    ['signIn', 'macos', null],
    ['signOut', 'windows', null],
  ])('%s on %s', (id, platform, expected) => {
    expect(shortcutLabel(id, platform)).toBe(expected);
  });
});

describe('matchMenuShortcut', () => {
  const press = (key: string, mods: string) => ({
    key,
    ctrlKey: mods.includes('c'),
    metaKey: mods.includes('m'),
    shiftKey: mods.includes('s'),
    altKey: mods.includes('a'),
  });
  it.each<[string, string, string, MenuCommandId | null]>([
    ['s', 'c', 'windows', 'save'],
    ['S', 'cs', 'windows', 'saveAs'],
    ['s', 'ca', 'windows', null],
    ['Z', 'cs', 'windows', 'redo'],
    ['Z', 'cs', 'linux', 'redo'],
    ['Z', 'cs', 'macos', null],
    ['Z', 'ms', 'macos', 'redo'],
    ['z', 'm', 'macos', 'undo'],
    ['y', 'c', 'linux', 'redo'],
    ['y', 'm', 'macos', null],
    ['s', 'm', 'linux', null],
    ['s', 'c', 'macos', null],
    ['s', 'cm', 'linux', null],
    ['s', 'cm', 'macos', null],
    ['F1', '', 'linux', 'help'],
    ['F1', 's', 'linux', null],
    ['F1', 'c', 'macos', null],
    ['E', 'cs', 'linux', 'exportPdf'],
    ['e', 'c', 'linux', null],
    [',', 'c', 'linux', 'settings'],
    ['n', 'cs', 'linux', null],
    ['o', 'c', 'linux', 'open'],
    ['x', 'c', 'linux', null],
  ])('%s with "%s" on %s', (key, mods, platform, expected) => {
    expect(matchMenuShortcut(press(key, mods), platform)).toBe(expected);
  });
});

describe('menu bridge', () => {
  it('publishes on the first update and then only when the states change', () => {
    const core = new MenuBridgeCore(idle);
    expect(core.update(idle, {})).toEqual(menuEnablement(idle));
    expect(core.update({ ...idle }, {})).toBeNull();
    expect(core.update({ ...idle, cloudEnabled: false }, {})?.signIn).toBe(false);
    expect(core.update({ ...idle, cloudEnabled: false }, {})).toBeNull();
    // A context change that leaves every state as it was publishes nothing.
    expect(core.update({ ...idle, cloudEnabled: false, ready: true, hasCloudSession: false, busy: false }, {})).toBeNull();
    expect(core.update({ ...idle, cloudEnabled: false, hasPlan: false }, {})?.exportPdf).toBe(false);
    expect(core.update({ ...idle, cloudEnabled: false, hasPlan: true, exporting: true }, {})).toBeNull();
  });

  it('runs an enabled command in a microtask and drops a disabled one for good', async () => {
    const core = new MenuBridgeCore(idle);
    const exportPdf = vi.fn();
    const save = vi.fn();
    core.update({ ...idle, hasPlan: false }, { exportPdf, save });
    core.dispatch('exportPdf');
    core.dispatch('save');
    expect(save).not.toHaveBeenCalled();
    core.update(idle, { exportPdf, save });
    await Promise.resolve();
    expect(save).toHaveBeenCalledTimes(1);
    expect(exportPdf).not.toHaveBeenCalled();
  });

  it('runs the handler current when the microtask runs', async () => {
    const core = new MenuBridgeCore(idle);
    const first = vi.fn();
    const second = vi.fn();
    core.update(idle, { help: first });
    core.dispatch('help');
    core.update(idle, { help: second });
    await Promise.resolve();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });

  it('passes only known native menu ids to dispatch', () => {
    const dispatch = vi.fn();
    const handle = nativeMenuHandler(dispatch);
    for (const action of ['save', 'constructor', '__proto__', 'exit', '']) handle(action);
    expect(dispatch.mock.calls).toEqual([['save']]);
  });
});
