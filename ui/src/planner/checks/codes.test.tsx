import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { Project, UnitIdentifiers } from '../../engine';
import { translate } from '../../i18n';
import { activeProjectOf, applyProjectPatch } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { codeFeedback, codeStep, shownBindings, type CodeEvent, type CodeInput } from './codes';
import { UnitCodeDialog, UnitIdentifiersPanel } from './UnitIdentifiersPanel';

const engine = await planningEngine();
const twoBodies = project([box('a', 10), box('b', 1, 50)], { equipment: { ...project([]).equipment, count: 2 } });
const plan = engine.packProject(twoBodies);
const unitIn = (index: number) => plan.placements.find((placement) => placement.container === index)!.unitId;
// A valid SSCC: check digit 0 for these seventeen digits.
const SSCC = '012345678901234560';

const run = (events: readonly CodeEvent[], kind: CodeInput['kind'] = 'sscc', identifiers?: UnitIdentifiers) => {
  let input: CodeInput = { unitId: unitIn(0), kind, text: '', validated: false };
  for (const event of events) input = codeStep(input, event);
  const feedback = codeFeedback(engine, input, identifiers);
  return { input, binding: feedback.binding, texts: feedback.messages.map((m) => translate(m.text, m.params)) };
};

describe('the code dialog', () => {
  it.each([
    ['"(00)" and a valid SSCC, as typed', [{ type: 'text', text: `(00)${SSCC}` }], 'sscc', SSCC, [`To be saved: SSCC — ${SSCC}`]],
    ['the same after Enter', [{ type: 'text', text: `(00)${SSCC}` }, { type: 'enter' }], 'sscc', SSCC, [`To be saved: SSCC — ${SSCC}`, 'Code validated. Confirm the assignment with the separate button.']],
    ['a wrong check digit, after Enter', [{ type: 'text', text: '012345678901234567' }, { type: 'enter' }], 'sscc', null, ['Invalid SSCC check digit.']],
    ['a barcode text as SSCC, after Enter', [{ type: 'text', text: 'ABC-123' }, { type: 'enter' }], 'sscc', null, ['An SSCC must contain exactly 18 digits.']],
    ['an invalid text before Enter', [{ type: 'text', text: 'ABC-123' }], 'sscc', null, []],
    ['the same text as a barcode', [{ type: 'text', text: 'ABC-123' }], 'barcode', 'ABC-123', ['To be saved: Barcode or external code — ABC-123']],
    ['typing again after Enter', [{ type: 'text', text: SSCC }, { type: 'enter' }, { type: 'text', text: `${SSCC.slice(0, 17)}1` }], 'sscc', null, []],
  ] as const)('%s', (_, events, kind, value, texts) => {
    const outcome = run(events, kind);
    expect(outcome.binding?.value ?? null).toBe(value);
    expect(outcome.texts).toEqual(texts);
  });

  it('warns when other units carry the same kind and value', () => {
    const taken: UnitIdentifiers = { version: 1, bindings: [{ unitId: 'b:1', kind: 'sscc', value: SSCC }] };
    expect(run([{ type: 'text', text: SSCC }], 'sscc', taken).texts.at(-1)).toBe('This code is already assigned to other units: b:1. Scanning it will be ambiguous.');
    expect(run([{ type: 'text', text: 'OTHER-1' }], 'barcode', taken).texts).toHaveLength(1);
  });

  it('takes scanner input: numeric keyboard for SSCC, 300 characters, no completion, capitals or spell check', () => {
    const html = renderToStaticMarkup(
      <UnitCodeDialog engine={engine} project={twoBodies} plan={plan} vehicleIndex={0} unitId={unitIn(0)} editing={null} stale={false} saving={false} saveFailed={false} onSave={async () => {}} onClose={() => {}} />,
    );
    const field = /<input[^>]*data-testid="unit-code-input"[^>]*>/.exec(html)![0];
    for (const attribute of ['maxLength="300"', 'inputMode="numeric"', 'autoComplete="off"', 'autoCapitalize="off"', 'spellCheck="false"']) expect(field).toContain(attribute);
  });
});

describe('the codes of a vehicle', () => {
  const codes = (bindings: UnitIdentifiers['bindings']): Project => ({ ...twoBodies, unitIdentifiers: { version: 1, bindings } });

  it('shows a binding of a unit not placed under every vehicle, with the absent-unit warning', () => {
    const subject = codes([
      { unitId: unitIn(0), kind: 'barcode', value: 'front' },
      { unitId: unitIn(1), kind: 'barcode', value: 'second' },
      { unitId: 'a:99', kind: 'barcode', value: 'gone' },
    ]);
    expect(shownBindings(subject.unitIdentifiers, plan, 0).map((b) => b.value)).toEqual(['front', 'gone']);
    expect(shownBindings(subject.unitIdentifiers, plan, 1).map((b) => b.value)).toEqual(['second', 'gone']);
    const html = renderToStaticMarkup(
      <UnitIdentifiersPanel engine={engine} project={subject} plan={plan} vehicleIndex={1} stateKey="k" disabled={false} onSave={async () => true} />,
    );
    expect(html).toContain('The unit is absent from the current layout. Scanning this code cannot select a unit.');
    expect(html.match(/Change code/g)).toHaveLength(1);
    expect(html).toContain('aria-label="Remove the code for unit a:99"');
  });

  it('warns on a code bound twice', () => {
    const subject = codes([
      { unitId: unitIn(0), kind: 'barcode', value: 'same' },
      { unitId: plan.placements[1]!.unitId, kind: 'barcode', value: 'same' },
    ]);
    const html = renderToStaticMarkup(<UnitIdentifiersPanel engine={engine} project={subject} plan={plan} vehicleIndex={0} stateKey="k" disabled={false} />);
    expect(html.match(/Scanning will not choose one automatically/g)).toHaveLength(2);
    expect(html).not.toContain('unit-code-assign');
  });

  it('drops the binding of a unit when its cargo row is deleted', async () => {
    const subject = codes([
      { unitId: 'a:1', kind: 'barcode', value: 'kept' },
      { unitId: 'b:1', kind: 'barcode', value: 'dropped' },
    ]);
    const fixture = await writeFixture(workspaceOf([subject]));
    expect(await applyProjectPatch(fixture.ports, { cargo: [twoBodies.cargo[0]!] })).toBe(true);
    expect(activeProjectOf(fixture.store.getState().workspace).unitIdentifiers!.bindings.map((b) => b.value)).toEqual(['kept']);
  });
});
