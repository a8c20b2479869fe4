import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { translate } from '../i18n';
import { ManualEditor } from '../engine/manual';
import { box, project } from '../engine/projects.fixture';
import type { Placement, Plan, Project } from '../engine/records';
import { planningEngine } from '../engine/wasm.fixture';
import type { SceneEditor, SceneProps } from '../scene/types';
import { UnitSystemProvider, type UnitSystem } from '../units';
import { ADDED_REASON, EditorController, REMOVED_REASON } from './controller';
import { EditorPanelView } from './EditorPanel';
import type { EditorPanelProps } from './types';
import type { EditorView } from './preferences';

// The scene stand-in keeps the properties it was last given, so a test can
// act through the editor record as the pointer would.
const scene = vi.hoisted(() => ({ last: undefined as SceneProps | undefined }));
vi.mock('../scene', () => ({
  Scene: (props: SceneProps) => {
    scene.last = props;
    return <div className="scene-stand-in" />;
  },
  SceneLoading: () => <p>loading</p>,
}));

let manual: ManualEditor;
beforeAll(async () => {
  manual = new ManualEditor(await planningEngine());
});

interface Applied {
  unitId: string | null;
  reason: string | undefined;
}

/** A planner in miniature: stores every applied plan and passes it back, as the real one does. */
function host(proj: Project, plan: Plan, extra: Partial<EditorPanelProps> = {}) {
  const applied: Applied[] = [];
  const closed = vi.fn();
  let props: EditorPanelProps = {
    manual,
    disabled: false,
    project: proj,
    plan,
    container: 0,
    selected: null,
    onSelect: (p: Placement | null) => {
      props = { ...props, selected: p?.unitId ?? null };
      ctl.setProps(props);
    },
    onApply: (next, unitId, reason) => {
      applied.push({ unitId, reason });
      props = { ...props, plan: next, selected: unitId };
      ctl.setProps(props);
      return true;
    },
    onStartEmpty: () => undefined,
    onPin: () => undefined,
    onClose: closed,
    onPlayback: () => undefined,
    onUndo: () => undefined,
    onRedo: () => undefined,
    canUndo: false,
    canRedo: false,
    saveError: '',
    ...extra,
  };
  const ctl = new EditorController(props);
  const html = (system: UnitSystem = 'metric') =>
    renderToStaticMarkup(
      <UnitSystemProvider value={system}>
        <EditorPanelView controller={ctl} state={ctl.getState()} />
      </UnitSystemProvider>,
    );
  const editor = (): SceneEditor => {
    html();
    return scene.last!.editor!;
  };
  const ghost = () => editor().draft;
  const press = (key: string) => ctl.key({ key });
  return { ctl, html, editor, ghost, press, applied, closed, props: () => props };
}

const twoRows = project([box('a', 2), box('b', 1, 50)]);
const packed = (p: Project) => manual.planning.packProject(p);
const empty = (p: Project) => manual.startManualBuild(p);
/** The two-row project packed, then b taken out again: row a is fully placed, b has one left. */
function onlyBLeft(): Plan {
  const plan = packed(twoRows);
  return manual.removeUnit(twoRows, plan, 'b:1').result!;
}
const pressedRow = (html: string) => /<button[^>]*class="editor-row"[^>]*aria-pressed="true"[^>]*>.*?editor-row-name">([^<]*)</.exec(html)?.[1];
const disabledButton = (html: string, text: string) => new RegExp(`<button[^>]*disabled=""[^>]*>${text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}</`).test(html);

describe('opening', () => {
  it.each<[string, () => Plan, Partial<EditorPanelProps>, 'add' | 'move', string | undefined]>([
    ['an empty plan opens in add mode on the first row', () => empty(twoRows), {}, 'add', 'Box a'],
    ['a plan with units opens in move mode by default', onlyBLeft, {}, 'move', undefined],
    ['the stored mode is taken', onlyBLeft, { preferences: { mode: 'add' } }, 'add', 'Box b'],
    ['a build request opens in add mode on the first row with units left', onlyBLeft, { startInBuildMode: true }, 'add', 'Box b'],
  ])('%s', (_, plan, extra, mode, row) => {
    const h = host(twoRows, plan(), extra);
    const html = h.html();
    expect(html).toContain(`data-mode="${mode}"`);
    expect(pressedRow(html)).toBe(row);
    if (mode === 'add') expect(h.ghost()?.cargoId).toBe(row === 'Box a' ? 'a' : 'b');
  });

  it.each<[string, Project, string]>([
    ['a fully placed inventory says so', twoRows, 'Весь груз размещён. Поставленные блоки можно перемещать.'],
    ['a project without cargo asks for some', project([]), 'Добавьте груз в проект, затем выберите его здесь.'],
  ])('%s', (_, proj, message) => {
    const h = host(proj, proj.cargo.length === 0 ? empty(proj) : packed(proj), { startInBuildMode: true });
    const html = h.html();
    expect(html).toContain(translate(message));
    expect(pressedRow(html)).toBeUndefined();
    expect(h.ghost()).toBeNull();
    expect(html).toContain(translate('Выберите груз из списка'));
  });

  it('switches to add mode when a build is requested later', () => {
    const h = host(twoRows, onlyBLeft());
    h.ctl.setProps({ ...h.props(), startInBuildMode: true });
    expect(h.ctl.getState().mode).toBe('add');
  });
});

describe('preferences', () => {
  it.each<[string, EditorPanelProps['preferences'], (ctl: EditorController) => void, object]>([
    ['a new step reports all four', { view: 'top' }, (c) => c.setStep(25), { step: 25, tool: 'move', view: 'top', mode: 'move' }],
    ['a new tool', {}, (c) => c.setTool('surface'), { step: 10, tool: 'surface', view: 'perspective', mode: 'move' }],
    ['a new mode', { step: 50 }, (c) => c.setMode('add'), { step: 50, tool: 'move', view: 'perspective', mode: 'add' }],
    ['stored values outside the choices fall back', { step: 7 as never, view: 'orbit' as never }, (c) => c.setView('side'), { step: 10, tool: 'move', view: 'side', mode: 'move' }],
  ])('%s', (_, preferences, change, reported) => {
    const onPreferencesChange = vi.fn();
    const h = host(twoRows, onlyBLeft(), { preferences, onPreferencesChange });
    change(h.ctl);
    expect(onPreferencesChange).toHaveBeenCalledExactlyOnceWith(reported);
  });

  it('a row that leaves the project gives way to the first row with units left', () => {
    const h = host(twoRows, empty(twoRows));
    expect(h.ghost()?.cargoId).toBe('a');
    const withoutA = { ...twoRows, cargo: twoRows.cargo.slice(1) };
    h.ctl.setProps({ ...h.props(), project: withoutA, plan: empty(withoutA) });
    expect(h.ctl.getState().row).toBe('b');
  });
});

describe('acting', () => {
  it('places through the scene, moves and removes, each as one applied step with its reason', () => {
    const single = project([box('a', 2)]);
    const h = host(single, empty(single));
    h.editor().onPlace!({ x: 0, y: 0, z: 0 });
    h.editor().onPlace!({ x: 0, y: 100, z: 0 });
    expect(h.applied).toEqual([
      { unitId: 'a:1', reason: ADDED_REASON },
      { unitId: 'a:2', reason: ADDED_REASON },
    ]);
    expect(h.html()).toContain(translate('Весь груз размещён. Поставленные блоки можно перемещать.'));
    expect(h.html()).toContain(translate('Все грузовые места этого груза уже размещены'));

    h.ctl.setMode('move');
    h.ctl.chooseUnit('a:2');
    h.editor().onDraft({ x: 200, y: 0, z: 0 });
    h.ctl.apply();
    h.ctl.remove();
    expect(h.applied.slice(2)).toEqual([
      { unitId: 'a:2', reason: undefined },
      { unitId: null, reason: REMOVED_REASON },
    ]);
    expect(h.props().plan.placements.map((p) => p.unitId)).toEqual(['a:1']);
  });

  it('refuses every change while a save runs, and says why', () => {
    const single = project([box('a', 2)]);
    const h = host(single, empty(single), { disabled: true });
    const html = h.html();
    expect(html).toContain(translate('Дождитесь окончания сохранения и повторите изменение.'));
    expect(disabledButton(html, translate('Поставить груз'))).toBe(true);
    expect(h.editor().onPlace).toBeUndefined();
    h.ctl.place({ x: 0, y: 0, z: 0 });
    h.press('Enter');
    expect(h.applied).toEqual([]);
  });
});

describe('keys', () => {
  it.each<[string, 'add' | 'move']>([
    ['a pending move', 'move'],
    ['a pending placement', 'add'],
  ])('the first Escape drops %s, the second closes', (_, mode) => {
    const h = host(twoRows, onlyBLeft(), { preferences: { mode }, selected: 'a:1' });
    const before = h.ghost()!;
    h.press('ArrowRight');
    expect(h.ghost()!.x).toBe(before.x + 10);
    expect(h.press('Escape')).toBe(true);
    expect(h.ghost()!.x).toBe(before.x);
    expect(h.closed).not.toHaveBeenCalled();
    h.press('Escape');
    expect(h.closed).toHaveBeenCalledOnce();
  });

  it.each<[EditorView, string, 'x' | 'y' | 'z', number]>([
    ['top', 'ArrowRight', 'x', 25],
    ['top', 'ArrowLeft', 'x', -25],
    ['top', 'ArrowUp', 'y', -25],
    ['perspective', 'ArrowDown', 'y', 25],
    ['top', 'PageUp', 'z', 25],
    ['firstPerson', 'ArrowRight', 'x', 0],
    ['firstPerson', 'PageUp', 'z', 0],
  ])('in the %s view %s moves %s by %d', (view, key, axis, delta) => {
    const h = host(twoRows, empty(twoRows), { preferences: { view, step: 25 } });
    h.editor().onDraft({ x: 100, y: 50, z: 50 });
    const before = h.ghost()![axis];
    expect(h.press(key)).toBe(delta !== 0);
    expect(h.ghost()![axis]).toBe(before + delta);
  });

  it('ignores keys from fields and with modifiers', () => {
    const h = host(twoRows, empty(twoRows));
    expect(h.ctl.key({ key: 'ArrowRight', inField: true })).toBe(false);
    expect(h.ctl.key({ key: 'r', ctrlKey: true })).toBe(false);
    expect(h.ghost()!.x).toBe(0);
  });

  it('R turns through all six orientations of a free box and back to the first', () => {
    const free = project([box('c', 1, 100, { length: 120, width: 80, height: 40, upright: false })], {
      equipment: { ...twoRows.equipment, height: 300 },
    });
    const h = host(free, empty(free));
    const shape = () => {
      const g = h.ghost()!;
      return `${g.length}x${g.width}x${g.height}`;
    };
    const seen = [shape()];
    for (let i = 0; i < 6; i++) {
      h.press('R');
      seen.push(shape());
    }
    expect(new Set(seen.slice(0, 6)).size).toBe(6);
    expect(seen[6]).toBe(seen[0]);
  });
});

describe('a pinned unit', () => {
  it('shows why and disables coordinates, nudges and rotation', () => {
    const plain = project([box('a', 2)]);
    const plan = packed(plain);
    const pinned = { ...plain, fixedPlacements: [plan.placements[0]!] };
    const h = host(pinned, packed(pinned), { selected: plan.placements[0]!.unitId });
    const html = h.html();
    expect(html).toContain(translate('Груз закреплён'));
    expect(html).toContain(translate('Открепите груз, чтобы переместить его.'));
    expect(html).toContain(translate('Снять закрепление.'));
    expect(html).toMatch(/<fieldset class="editor-coordinates" disabled="">/);
    expect([...html.matchAll(/<input[^>]*data-axis="[xyz]"[^>]*>/g)].every((m) => m[0].includes('disabled=""'))).toBe(true);
    for (const text of [translate('Повернуть'), '+X', '−Y', translate('Вверх'), translate('На пол')]) {
      expect(disabledButton(html, text), text).toBe(true);
    }
    expect(h.editor().enabled).toBe(false);
    const before = h.ghost();
    h.press('ArrowRight');
    h.press('R');
    h.ctl.draft({ x: 200 });
    expect(h.ghost()).toEqual(before);
  });
});

describe('units', () => {
  it('shows the grid and takes coordinates in inches in imperial', () => {
    const h = host(twoRows, empty(twoRows), { preferences: { step: 25 } });
    h.editor().onDraft({ x: 25.4, y: 0, z: 0 });
    const html = h.html('imperial');
    expect(html).toContain(translate('Сетка {p0} in', { p0: '9.843' }));
    expect(html).toMatch(/<input[^>]*data-unit-system="imperial"[^>]*data-axis="x"|<input[^>]*data-axis="x"[^>]*data-unit-system="imperial"/);
    expect(html).toMatch(/<input[^>]*value="10"[^>]*data-axis="x"|data-axis="x"[^>]*value="10"/);
    expect(html).toMatch(/<option value="25"[^>]*>9\.843 in</);
  });
});

