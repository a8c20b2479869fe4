import { describe, expect, it } from 'vitest';
import { project } from '../../engine/projects.fixture';
import { activeProjectOf } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { startNewProject } from './start';

describe('starting a new project on the start screen', () => {
  it('shows the new project, the first run ended and the cargo form in one step', async () => {
    const fixture = await writeFixture(workspaceOf([project([], { id: 'placeholder' })]), { firstRun: true });
    // Sampled as React renders a store's change: once, in a microtask after it.
    const rendered: string[] = [];
    let queued = false;
    fixture.store.subscribe(() => {
      if (queued) return;
      queued = true;
      queueMicrotask(() => {
        queued = false;
        const state = fixture.store.getState();
        const shown = activeProjectOf(state.workspace).id === 'placeholder' ? 'placeholder' : 'new project';
        const sample = `${state.session()?.bootstrap} ${shown} ${state.modal?.type ?? 'no dialog'}`;
        // A step that shows nothing new renders nothing.
        if (rendered.at(-1) !== sample) rendered.push(sample);
      });
    });
    expect(await startNewProject(fixture.ports, fixture.engine)).toBe(true);
    await Promise.resolve();
    // The gate closed while the copy is written, then everything the click leads to at once.
    expect(rendered).toEqual(['absent placeholder no dialog', 'existing new project cargo']);
    const state = fixture.store.getState();
    expect(state.workspace.projects).toHaveLength(1);
    expect(state).toMatchObject({ commitRunning: false, guideHidden: false, page: 'planner', tab: 'cargo' });
    expect(state.modal).toMatchObject({ type: 'cargo', cargo: { quantity: expect.any(Number) } });
  });
});
