import { describe, expect, it, vi } from 'vitest';
import { fakeShellPorts } from '../shell/host/shell-ports.fixture';
import { box, project } from '../engine/projects.fixture';
import { MenuBridgeCore, menuEnablement } from '../shell';
import { createPlannerStore } from '../planner';
import { listenForMenu, listenForUpdateErrors, plannerMenuContext, publishMenuLabels } from './menu-actions';

const store = () =>
  createPlannerStore({ workspace: { version: 1, projects: [project([box('a', 1)])], activeId: 'p1', catalog: [], plans: Object.create(null) } });

const context = {
  sessionReady: true,
  sessionBusy: false,
  recoveryBlocked: false,
  pendingUnlock: false,
  updateApplying: false,
  hasPlan: false,
  canUndo: true,
  canRedo: false,
  exporting: false,
  cloudEnabled: false,
  hasCloudSession: false,
};

describe('the native menu in the planner', () => {
  it('drops every command that arrives while an update is applied, and known ids only otherwise', async () => {
    const shell = fakeShellPorts();
    const s = store();
    const dispatch = vi.fn();
    const stop = listenForMenu(shell, s, dispatch);
    shell.menu('save');
    shell.menu('no-such-command');
    s.getState().patch({ updateApplying: true });
    shell.menu('undo');
    shell.menu('redo');
    expect(dispatch.mock.calls).toEqual([['save']]);
    stop();
    s.getState().patch({ updateApplying: false });
    shell.menu('save');
    expect(dispatch).toHaveBeenCalledTimes(1);
  });

  it('disables editing commands while an update is applied or the recovery copy waits', () => {
    const open = menuEnablement(plannerMenuContext(context));
    expect([open.save, open.undo, open.redo]).toEqual([true, true, false]);
    for (const blocked of [{ updateApplying: true }, { recoveryBlocked: true }, { pendingUnlock: true }]) {
      const flags = menuEnablement(plannerMenuContext({ ...context, ...blocked }));
      expect([flags.new, flags.save, flags.undo]).toEqual([false, false, false]);
    }
    // A command disabled when it arrives never runs later.
    const core = new MenuBridgeCore(plannerMenuContext({ ...context, updateApplying: true }));
    const undo = vi.fn();
    core.update(plannerMenuContext({ ...context, updateApplying: true }), { undo });
    core.dispatch('undo');
    return Promise.resolve().then(() => expect(undo).not.toHaveBeenCalled());
  });

  it('publishes the labels in the current language and lifts the update lock on an update error', () => {
    const shell = fakeShellPorts();
    publishMenuLabels(shell);
    expect(shell.sent.menuLabels.at(-1)).toMatchObject({ save: 'Save', undo: 'Undo', file: 'File' });
    const s = store();
    s.getState().patch({ updateApplying: true });
    const stop = listenForUpdateErrors(shell, s);
    shell.update({ state: 'checking', version: null, error: null });
    expect(s.getState().updateApplying).toBe(true);
    shell.update({ state: 'error', version: null, error: { code: 'network' } });
    expect(s.getState().updateApplying).toBe(false);
    stop();
  });
});
