import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { UnitSystemProvider } from './context';
import { MetricInput } from './MetricInput';

const attributes = (html: string) => Object.fromEntries([...html.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));

describe('MetricInput markup', () => {
  it('shows display units, converts its bounds and passes other attributes on', () => {
    const html = renderToStaticMarkup(
      <MetricInput value={254} quantity="length" unitSystem="imperial" min={2.54} max={1360} onChange={() => {}} id="len" aria-label="Length" />,
    );
    expect(attributes(html)).toMatchObject({
      type: 'number', inputMode: 'decimal', step: 'any', 'data-unit-system': 'imperial', 'data-quantity': 'length',
      min: '1', max: String(1360 / 2.54), value: '100', id: 'len', 'aria-label': 'Length',
    });
  });

  it('takes its unit system from the provider unless told otherwise', () => {
    const inside = (system?: 'metric' | 'imperial') =>
      attributes(
        renderToStaticMarkup(
          <UnitSystemProvider value="imperial">
            <MetricInput value={45.359237} quantity="mass" unitSystem={system} onChange={() => {}} inputMode="numeric" />
          </UnitSystemProvider>,
        ),
      );
    expect(inside()).toMatchObject({ 'data-unit-system': 'imperial', value: '100', inputMode: 'numeric' });
    expect(inside('metric')).toMatchObject({ 'data-unit-system': 'metric', value: '45.359237' });
    expect(attributes(renderToStaticMarkup(<MetricInput value={null} quantity="length" onChange={() => {}} />))).toMatchObject({
      'data-unit-system': 'metric', value: '',
    });
  });
});
