import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Placement } from '../engine';
import { box } from '../engine/projects.fixture';
import { setLocale } from '../i18n';
import { OPTIONS_AT_ONCE, PlacedUnitSelector } from './PlacedUnitSelector';

beforeAll(async () => {
  await setLocale('en');
});

const units = (count: number): Placement[] =>
  Array.from({ length: count }, (_, i) => ({
    unitId: `a:${count - i}`, cargoId: 'a', instance: count - i, container: 0, x: 0, y: 0, z: 0, length: 10, width: 10, height: 10, step: count - i,
  }));

/** The options of the selector's first commit (its effects have not run). */
function firstOptions(count: number, selected: string | null): string[] {
  const markup = renderToStaticMarkup(<PlacedUnitSelector placements={units(count)} cargo={[box('a', count)]} selected={selected} onSelect={() => undefined} />);
  return [...markup.matchAll(/<option value="([^"]*)"/g)].map((match) => match[1]!);
}

describe('placed unit selector', () => {
  it.each([
    ['a list of up to the limit has every option, by step', OPTIONS_AT_ONCE, null, ['', ...units(OPTIONS_AT_ONCE).reverse().map((u) => u.unitId)]],
    ['a longer list first has only the empty choice', OPTIONS_AT_ONCE + 1, null, ['']],
    ['a longer list first has the empty choice and the selected unit', 500, 'a:250', ['', 'a:250']],
    ['a selection of no listed unit shows the empty choice', 500, 'b:1', ['']],
  ])('%s', (_, count, selected, expected) => {
    expect(firstOptions(count, selected)).toEqual(expected);
  });
});
