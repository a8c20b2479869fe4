import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { cloudWindowOver, fakeHost, snapshot, USER } from '../cloud/cloud.fixture';
import { CloudTeamWindow, type TabProps } from './CloudTeamWindow';
import { defaultPeriod, entryOf, readEntry, tabsFor, TEAM_TEXT, type TeamTab } from './model';
import { AnalyticsTab, ApiKeysTab, SharedTab, WarehouseTab } from './tabs';

const ORG = '3b241101-e2bb-4255-8caf-4136c566a962';

describe('the tabs by role', () => {
  it.each<[string, TeamTab[]]>([
    ['loader', ['warehouse']],
    ['viewer', ['plans', 'catalog', 'warehouse']],
    ['editor', ['plans', 'catalog', 'warehouse', 'analytics', 'agents']],
    ['owner', ['plans', 'catalog', 'warehouse', 'analytics', 'agents', 'apiKeys']],
  ])('%s', (role, tabs) => expect(tabsFor(role)).toEqual(tabs));

  it.each<[string, number, boolean]>([
    ['loader', 1, false],
    ['owner', 6, true],
  ])('the window of a %s: the organisation line, %i tabs, Refresh %s', (role, count, refresh) => {
    const html = renderToStaticMarkup(<CloudTeamWindow context={{ organization: ORG, userId: USER, role }} onClose={() => {}} projectName="Load" planCurrent />);
    expect(html).toContain(`Organization: ${ORG}`);
    expect(html).toContain('aria-label="Cloud team sections"');
    expect(html.match(/role="tab"/g)).toHaveLength(count);
    expect(html.includes('data-testid="cloud-team-refresh"')).toBe(refresh);
    expect(html).not.toContain('audit');
  });
});

describe('the entry reads', () => {
  const period = { from: '2026-11-17', to: '2026-12-16' };
  it.each<[string, TeamTab, string]>([
    ['shared plans', 'plans', TEAM_TEXT.teamFailed],
    ['warehouse loading', 'warehouse', TEAM_TEXT.loadingFailed],
    ['analytics reads the refusal as a bad range', 'analytics', TEAM_TEXT.badRange],
    ['agents', 'agents', TEAM_TEXT.journalFailed],
    ['API keys', 'apiKeys', TEAM_TEXT.keysFailed],
  ])('%s: refused before the host, read after read', async (_, tab, message) => {
    const host = fakeHost(snapshot({ state: 'signedIn', userId: USER, epoch: 2 }));
    const cloud = await cloudWindowOver(host);
    host.invoked.length = 0;
    const { paths, failure } = entryOf(tab, { period });
    for (let attempt = 0; attempt < 2; attempt += 1) {
      expect(await readEntry(cloud.request, ORG, paths, failure)).toEqual({ kind: 'failed', message });
    }
    expect(host.invoked.filter((command) => command === 'cloud_request')).toEqual([]);
  });

  it('offline, the warehouse reads nothing; analytics asks for the last 30 UTC days', () => {
    expect(entryOf('warehouse', { online: false }).paths).toEqual([]);
    expect(defaultPeriod(new Date('2026-03-01T23:30:00Z'))).toEqual({ from: '2026-01-31', to: '2026-03-01' });
    expect(entryOf('analytics', { period }).paths).toEqual(['/loading/analytics?from=2026-11-17&to=2026-12-16']);
  });
});

describe('the entry screens', () => {
  const props: TabProps = { organization: ORG, request: async () => null, refresh: 0, onBusy: () => {}, projectName: 'Bay 4 load', planCurrent: false };
  it.each<[string, ReactElement, string[]]>([
    ['shared plans', <SharedTab {...props} publish />, ['Current local project: Bay 4 load', 'What changed', 'maxLength="300"', 'Publish a shared version</button>', 'First, calculate the current plan.', 'Select a project', 'No shared plans yet.']],
    ['warehouse', <WarehouseTab {...props} />, ['Loading the approved plan', 'No approved projects. The logistics planner must approve the exact plan version.']],
    ['analytics', <AnalyticsTab {...props} />, ['From (inclusive, UTC)', 'To (inclusive, UTC)', 'Show period', 'Refresh cutoff', 'Last 7 days', 'Last 30 days', 'Last 90 days']],
    ['API keys', <ApiKeysTab {...props} />, ['Organization API keys', 'They do not replace an OpenRouter key.', 'Embedded widgets', 'Refresh key list']],
  ])('%s', (_, element, shown) => {
    const html = renderToStaticMarkup(element);
    for (const part of shown) expect(html).toContain(part);
  });

  it('the publish button stays disabled', () => {
    expect(renderToStaticMarkup(<SharedTab {...props} publish />)).toMatch(/<button[^>]*disabled=""[^>]*>Publish a shared version/);
  });
});
