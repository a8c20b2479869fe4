import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Equipment, PlanningEngine } from '../../engine';
import { planningEngine } from '../../engine/wasm.fixture';
import { setLocale } from '../../i18n';
import { ExternalLink, ExternalLinkOpener } from './ExternalLink';
import { ReferencePanel } from './TransportCatalog';
import { withSize } from './vehicles';

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
  await setLocale('en');
});
const preset = (id: string): Equipment => engine.transportPresets().find((body) => body.preset === id)!;
const panel = (vehicle: Equipment, open?: (url: string) => Promise<never>) =>
  renderToStaticMarkup(
    <ExternalLinkOpener open={open}>
      <ReferencePanel engine={engine} vehicle={vehicle} />
    </ExternalLinkOpener>,
  );

describe('the reference panel', () => {
  it('names a 40dc with a changed payload as your transport with custom parameters', () => {
    const html = panel(withSize(preset('40dc'), 'payload', 20000));
    expect(html).toContain('data-status="custom"');
    expect(html).toContain('Your transport');
    expect(html).toContain('Custom parameters');
    expect(html).toContain('Check the internal dimensions, door opening and payload of the actual transport unit.');
  });

  it('shows a reference entry with its source as copyable text when the address is not on an allowed host', () => {
    const html = panel(preset('45hc'), () => new Promise(() => {}));
    expect(html).toContain('Specification example');
    expect(html).toContain('data-external="text"');
    expect(html).toContain('https://www.cma-cgm.com/');
    expect(html).not.toContain('data-external="open"');
  });
});

describe('ExternalLink', () => {
  const never = () => new Promise<never>(() => {});
  it.each([
    ['an allowed address with the host opener', 'https://quillabrandt.example/help', never, 'open'],
    ['an allowed address without a host', 'https://quillabrandt.example/help', undefined, 'text'],
    ['another host', 'https://example.org/page', never, 'text'],
    ['plain http on an allowed host', 'http://quillabrandt.example/help', never, 'text'],
  ] as const)('%s', (_name, url, open, kind) => {
    const html = renderToStaticMarkup(
      <ExternalLinkOpener open={open}>
        <ExternalLink url={url}>Source</ExternalLink>
      </ExternalLinkOpener>,
    );
    expect(html).toContain(`data-external="${kind}"`);
  });
});
