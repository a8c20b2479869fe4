import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { TeamApiError } from './client';
import { isTeamStartLocation } from './entry';
import { failureMessage, TeamWorkspaceView, type TeamPageState } from './TeamWorkspace';

const view = (page: TeamPageState) =>
  renderToStaticMarkup(<TeamWorkspaceView page={page} onRetry={() => undefined} onGuest={() => undefined} />);

describe('TeamWorkspaceView', () => {
  it('shows the spinner and the connecting text while checking', () => {
    const html = view({ state: 'checking' });
    expect(html).toMatch(/class="team-loading"[^>]*>.*team-spinner.*Connecting workspace…/);
    expect(html).not.toContain('btn');
  });

  it('shows the unavailable card with the translated failure and both buttons', () => {
    const html = view({ state: 'unavailable', message: 'Сервер временно недоступен. Повторите попытку позже.' });
    expect(html).toContain('class="card large-empty"');
    expect(html).toMatch(/<svg[^>]*width="40"[^>]*height="40"/);
    expect(html).toContain('<h2>General server currently unavailable</h2>');
    expect(html).toContain('<p>The server is temporarily unavailable. Please try again later.</p>');
    expect(html).toMatch(/class="btn primary"[^>]*>Retry connection</);
    expect(html).toMatch(/class="btn text"[^>]*>Local Planner</);
  });

  it('shows a message the catalogue does not hold as it came', () => {
    expect(view({ state: 'unavailable', message: 'Failed to fetch' })).toContain('<p>Failed to fetch</p>');
  });
});

describe('failureMessage', () => {
  it.each<[string, unknown, string]>([
    ['a team error', new TeamApiError('Ошибка запроса', 400, 'request_error'), 'Ошибка запроса'],
    ['a network error', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['a thrown non-error', 'boom', 'Сервер недоступен'],
  ])('%s', (_, error, message) => expect(failureMessage(error)).toBe(message));
});

describe('isTeamStartLocation', () => {
  it.each<[string, string, boolean]>([
    ['', '', false],
    ['#invite=abc', '', true],
    ['#x&setup=1', '', true],
    ['#linkport', '', false],
    ['', '?load=7', true],
    ['', '?load', true],
    ['', '?lang=de&upload=1', false],
    ['', '?setup=1', false],
  ])('hash %j, search %j → %s', (hash, search, expected) => expect(isTeamStartLocation({ hash, search })).toBe(expected));
});
