import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { RecoveryState } from '../../shell';
import { BOUND_FILE_STATE } from '../ready-session.fixture';
import type { WorkspaceSession } from '../session-port';
import { RecoveryNotice, recoveryNoticeActions } from './RecoveryNotice';
import { WorkspaceFilePanel } from './WorkspaceFilePanel';

const none = () => {};
const answer = async () => ({ status: 'cancelled' as const });

function sessionOf(fields: Partial<WorkspaceSession>): WorkspaceSession {
  return {
    ...BOUND_FILE_STATE,
    setDialog: none,
    setFileName: none,
    canEdit: () => true,
    guard: () => true,
    commitWorkspace: async () => {},
    changed: async () => true,
    getSnapshot: () => {
      throw new Error('unused');
    },
    restoreSnapshot: async () => {},
    open: answer,
    openDescriptor: answer,
    receiveFile: answer,
    unlock: answer,
    requestSave: none,
    save: answer,
    saveForLeave: async () => ({ status: 'cancelled' }),
    lock: async () => {},
    startFresh: answer,
    exportOriginalRecovery: answer,
    downloadOriginalRecovery: answer,
    close: none,
    show: none,
    ...fields,
  };
}

const panel = (session: WorkspaceSession, keyConfigured = false) =>
  renderToStaticMarkup(<WorkspaceFilePanel session={session} projectCount={2} catalogCount={5} keyConfigured={keyConfigured} platform="linux" />);
/** Button texts in document order. */
const buttons = (html: string) => [...html.matchAll(/<button[^>]*>(?:<svg.*?<\/svg>)?(?:<span>)?([^<]*)/g)].map((m) => m[1]);

describe('recovery notice', () => {
  const cases: { state: RecoveryState; original: boolean; startNew: boolean; actions: string[]; role: string }[] = [
    { state: 'ready', original: false, startNew: false, actions: [], role: 'status' },
    { state: 'locked', original: false, startNew: true, actions: ['unlock', 'openOther', 'startNew'], role: 'status' },
    { state: 'locked', original: true, startNew: true, actions: ['exportOriginal', 'unlock', 'openOther', 'startNew'], role: 'status' },
    { state: 'corrupt', original: true, startNew: true, actions: ['exportOriginal', 'openOther', 'retry', 'startNew'], role: 'alert' },
    { state: 'corrupt', original: false, startNew: false, actions: ['openOther', 'retry', 'startNew'], role: 'alert' },
    { state: 'unavailable', original: true, startNew: false, actions: ['saveAs', 'retry'], role: 'alert' },
    { state: 'conflict', original: false, startNew: true, actions: ['saveAs', 'reload', 'startNew'], role: 'alert' },
  ];
  it.each(cases)('$state, original $original, start new $startNew', ({ state, original, startNew, actions, role }) => {
    expect(recoveryNoticeActions(state, original, startNew)).toEqual(actions);
    const html = renderToStaticMarkup(<RecoveryNotice state={state} hasOriginal={original} busy allowStartNew={startNew} onAction={none} />);
    expect(html).toContain(`role="${role}"`);
    expect([...html.matchAll(/data-action="(\w+)"/g)].map((m) => m[1])).toEqual(actions);
    // Busy: every button waits; the first is the primary one.
    if (actions.length > 0) {
      expect(html.match(/<button/g)).toHaveLength(actions.length);
      expect(html.match(/disabled=""/g)).toHaveLength(actions.length);
      expect(html).toMatch(/<button type="button" class="btn primary" data-action="\w+"/);
    }
  });
});

describe('workspace file panel views', () => {
  it('blocked with a corrupt copy and its original: the notice first with the original first, Open, and no Save', () => {
    const html = panel(sessionOf({ recoveryBlocked: true, recoveryState: 'corrupt', hasOriginalRecovery: true, hasFile: false, bootstrap: 'error' }));
    const texts = buttons(html);
    const first = texts.indexOf('Save the original copy');
    expect(texts.slice(first, first + 4)).toEqual(['Save the original copy', 'Open another file', 'Try reading again', 'Start a new session…']);
    expect(texts).toContain('Open workspace');
    expect(texts).not.toContain('Save workspace');
    expect(texts).not.toContain('Save as');
    expect(html.indexOf('recovery-notice')).toBeLessThan(html.indexOf('Local session'));
  });

  it('the unlock view of a recovery copy has no Cancel and shows the locked notice with start new', () => {
    const html = panel(sessionOf({ dialog: 'unlock', bootstrap: 'unlock', pendingName: 'Sealed.quillabrandt', pendingIsRecovery: true, ready: false }));
    const texts = buttons(html);
    expect(texts).not.toContain('Cancel');
    expect(html).toContain('An encrypted recovery copy was found.');
    expect(html).toContain('data-state="locked"');
    expect(texts).toContain('Start a new session…');
    expect(html).toMatch(/autocomplete="current-password"/i);
  });

  it('the unlock view of a file has Cancel', () => {
    const texts = buttons(panel(sessionOf({ dialog: 'unlock', pendingName: 'Locked.quillabrandt', pendingIsRecovery: false })));
    expect(texts).toEqual(expect.arrayContaining(['Another file', 'Cancel', 'Open workspace']));
  });

  it('the key option is enabled only with encryption and a key', () => {
    const keyBox = (html: string) => html.match(/<input[^>]*name="includeKey"[^>]*>/)![0];
    expect(keyBox(panel(sessionOf({ dialog: 'save' }), true))).toContain('disabled');
    const encrypted = panel(sessionOf({ dialog: 'save', encrypted: true }), true);
    expect(keyBox(encrypted)).not.toContain('disabled');
    expect(encrypted.match(/autocomplete="new-password"/gi)).toHaveLength(2);
    expect(keyBox(panel(sessionOf({ dialog: 'save', encrypted: true }), false))).toContain('disabled');
  });

  it('the save button reads "Saving…" and waits while busy', () => {
    const html = panel(sessionOf({ dialog: 'save', busy: true }));
    expect(html).toMatch(/<button type="submit" class="btn primary" disabled="" data-testid="save-file">Saving…<\/button>/);
  });
});
