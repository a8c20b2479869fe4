import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { UpdateStatus } from '../host/updates';
import { AboutPanel, AboutPopover, escapeClosesPanel, type AboutPanelProps } from './AboutPanel';
import { DesktopManuals } from './DesktopManuals';
import { manualLinkMessage, ManualLinkView } from './ManualLink';
import { updateView } from './update-view';

const noop = () => {};
const disabled: UpdateStatus = { state: 'disabled', version: null, error: null };

const popover = (over: Partial<AboutPanelProps> = {}) =>
  renderToStaticMarkup(
    <AboutPopover
      version="0.22.0"
      channel="preview"
      signing="unsigned"
      online
      cloud="disabled"
      update={{ view: updateView(disabled), act: noop }}
      onHelp={noop}
      onClose={noop}
      closeThen={noop}
      {...over}
    />,
  );

const plain = (html: string) => html.replace(/<[^>]+>/g, '|').replace(/\|+/g, '|');

describe('AboutPopover', () => {
  it('shows the facts, the offline note, the network, the cloud and the turned-off updates, in order', () => {
    expect(plain(popover())).toBe(
      '|Quillabrandt|Version|0.22.0|Channel|Preview version|Works without internet|' +
        'Calculation, the 3D editor, files and PDF need no connection. The network is needed only for Cloud and AI.|' +
        'Network available|Sign-in is unavailable|Help and guides|Updates are turned off in this preview version.|' +
        'This build is not signed by a verified publisher. The system may show a warning when you install or start it. ' +
        'Do not turn off your system&#x27;s protection: use only a file you received directly from Quillabrandt.|',
    );
    expect(popover()).toMatch(/<section[^>]*role="dialog"[^>]*aria-label="About"/);
    expect(popover()).not.toContain('data-action=');
  });

  it.each<[string, Partial<AboutPanelProps>, RegExp[], RegExp[]]>([
    ['stable and signed', { channel: 'stable', signing: 'adhoc' }, [/Stable version/], [/about-signing/]],
    ['offline', { online: false }, [/No network/], [/Network available/]],
    ['the page in its sandbox', { sandbox: 'on' }, [/<dt>Page sandbox<\/dt><dd data-testid="about-sandbox" data-state="on">On</], [/about__fact--danger/]],
    [
      'the page without its sandbox',
      { sandbox: 'off' },
      [/<dt>Page sandbox<\/dt><dd data-testid="about-sandbox" data-state="off" class="about__fact--danger">Not working: the page runs unprotected</],
      [/>On</],
    ],
    ['an active cloud with its e-mail', { cloud: 'active', cloudEmail: 'ann@example.com', onOpenCloud: noop }, [/Cloud is connected/, /ann@example\.com/, /Open Cloud/], []],
    ['a guest cloud hides the e-mail', { cloud: 'guest', cloudEmail: 'ann@example.com' }, [/Cloud is not connected/], [/ann@example/]],
    [
      'an install refused as session_busy while ready',
      { update: { view: updateView({ state: 'ready', version: '1.0.0', error: null }, { installError: 'session_busy' }), act: noop } },
      [/role="alert"[^>]*>Another close question is open right now\. Close it and try again\.</, /about__button--primary" data-action="install">Install update</, /data-action="cancel">Decline the update</],
      [/role="status"/],
    ],
    [
      'a running check',
      { update: { view: updateView({ state: 'checking', version: null, error: null }), act: noop } },
      [/role="status"[^>]*><span class="about__spinner"[^>]*><\/span>Checking for updates…</, /data-action="cancel">Cancel</],
      [/role="alert"/],
    ],
  ])('%s', (_, over, present, absent) => {
    const html = popover(over);
    for (const p of present) expect(html).toMatch(p);
    for (const p of absent) expect(html).not.toMatch(p);
  });
});

describe('AboutPanel toggle', () => {
  it.each([
    [true, false],
    [false, true],
  ])('online %s: the "No network" mark shown %s, the panel closed', (online, marked) => {
    const html = renderToStaticMarkup(
      <AboutPanel version="0.22.0" channel="stable" signing="adhoc" online={online} cloud="guest" update={{ view: updateView(disabled), act: noop }} />,
    );
    expect(html).toMatch(/<button[^>]*aria-label="About" aria-expanded="false"[^>]*>.*<span>App<\/span>/);
    expect(html.includes('aria-label="No network"')).toBe(marked);
    expect(html).not.toContain('about-panel');
  });
});

describe('escapeClosesPanel', () => {
  it.each([
    [null, true],
    [{}, false],
  ])('with a modal %j: %s', (modal, closes) => {
    expect(escapeClosesPanel({ querySelector: () => modal } as unknown as Document)).toBe(closes);
  });
});

describe('DesktopManuals', () => {
  const rows = (html: string) => [...html.matchAll(/data-locale="([^"]+)"/g)].map((m) => m[1]);

  it('in German lists German, English, Russian and the rest in list order, each named in its own language', () => {
    const html = renderToStaticMarkup(<DesktopManuals locale="de" busyLocale={null} onSavePdf={noop} onOpenOnline={noop} />);
    expect(rows(html)).toEqual(['de', 'en', 'ru', 'zh-CN', 'es', 'pl', 'uk', 'ro', 'lt', 'nb', 'nl', 'fr']);
    expect(html).toContain('<span class="manuals__language" lang="de" translate="no">Deutsch</span>');
    expect(html).toContain('aria-label="Save PDF: Deutsch"');
    expect(html).toContain('aria-label="Open the online guide: 简体中文"');
    expect(html).toContain('Guides without internet');
    expect(html).not.toContain('disabled');
  });

  it('while one manual is saved, disables every button and marks only its row busy', () => {
    const html = renderToStaticMarkup(<DesktopManuals locale="en" busyLocale="fr" onSavePdf={noop} onOpenOnline={noop} />);
    expect(html.match(/<button[^>]*disabled/g)).toHaveLength(24);
    expect([...html.matchAll(/data-locale="([^"]+)" aria-busy="true"/g)].map((m) => m[1])).toEqual(['fr']);
  });
});

describe('ManualLink', () => {
  it.each<[string, { canSave: boolean; canOpen: boolean }, string[]]>([
    ['both actions', { canSave: true, canOpen: true }, ['Offline guide · PDF', 'Online guide']],
    ['only saving', { canSave: true, canOpen: false }, ['Offline guide · PDF']],
    ['neither', { canSave: false, canOpen: false }, []],
  ])('shows a button per action: %s', (_, can, labels) => {
    const html = renderToStaticMarkup(<ManualLinkView {...can} running={false} message={null} onSave={noop} onOpen={noop} />);
    expect([...html.matchAll(/<button[^>]*>([^<]+)</g)].map((m) => m[1])).toEqual(labels);
  });

  it('disables both while one runs and shows a failure as an alert', () => {
    const html = renderToStaticMarkup(
      <ManualLinkView canSave canOpen running message="Это действие не поддерживается в приложении." onSave={noop} onOpen={noop} />,
    );
    expect(html.match(/<button[^>]*disabled/g)).toHaveLength(2);
    expect(html).toContain('role="alert" class="manual-link__error">This action is not supported in the app.<');
  });

  it.each<[string, () => Promise<never> | Promise<import('../host/outcomes').FileActionOutcome>, string | null]>([
    ['success shows nothing', () => Promise.resolve({ status: 'ok', delivery: 'durable' }), null],
    ['a cancel shows nothing', () => Promise.resolve({ status: 'cancelled' }), null],
    ['a failure shows its code’s sentence', () => Promise.resolve({ status: 'error', code: 'route_not_allowed' }), 'Это действие не поддерживается в приложении.'],
    ['an exception shows the internal sentence', () => Promise.reject(new Error('boom')), 'Операция не выполнена. Ваши данные не изменены.'],
  ])('%s', async (_, action, message) => {
    expect(await manualLinkMessage(action)).toBe(message);
  });
});
