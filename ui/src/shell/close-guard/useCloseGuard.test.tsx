import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import type { FileActionOutcome } from '../host/outcomes';
import { CloseGuardDialog } from './CloseGuardDialog';
import { HostCloseResponder } from './host-close';
import { guardDecision, guardReasonOfClose, type GuardResult, type GuardState } from './reducer';
import { CloseGuardCore } from './useCloseGuard';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// A guard whose save the test settles by hand.
function guard(dirty = true) {
  const states: GuardState[] = [];
  const saves: ((outcome: FileActionOutcome) => void)[] = [];
  const core = new CloseGuardCore({
    isDirty: () => dirty,
    save: () => new Promise<FileActionOutcome>((resolve) => saves.push(resolve)),
    onState: (state) => states.push(state),
  });
  const answers: GuardResult[] = [];
  const ask = (...args: Parameters<CloseGuardCore['confirm']>) => core.confirm(...args).then((result) => answers.push(result));
  const dialog = () => renderToStaticMarkup(<CloseGuardDialog state={core.state} fileName="/home/me/plan.quillabrandt" onSave={() => {}} onDiscard={() => {}} onCancel={() => {}} />);
  return { core, states, saves, answers, ask, dialog };
}

describe('the close guard', () => {
  it('lets a clean workspace go at once, without a question', async () => {
    const g = guard(false);
    await g.ask('close');
    expect(g.answers).toEqual([{ decision: 'proceed', discarded: false, saved: false }]);
    expect(g.states).toEqual([]);
    expect(g.dialog()).toBe('');
  });

  it('shows a cancelled save and asks again; a second save that succeeds proceeds as saved', async () => {
    const g = guard();
    void g.ask('close');
    g.core.save();
    expect(g.dialog()).toMatch(/data-status="saving"/);
    expect(g.dialog()).toContain('Saving…');
    g.saves[0]?.({ status: 'cancelled' });
    await flush();
    const html = g.dialog();
    expect(html).toMatch(/role="alert"><p>Saving was cancelled\.<\/p><p>The changes remain unsaved\. Nothing was closed or replaced\.<\/p>/);
    expect(g.answers).toEqual([]);
    g.core.save();
    g.saves[1]?.({ status: 'ok', delivery: 'durable' });
    await flush();
    expect(g.answers).toEqual([{ decision: 'proceed', discarded: false, saved: true }]);
    expect(guardDecision(g.answers[0] as GuardResult)).toBe('save');
  });

  it.each<[string, () => Promise<FileActionOutcome>, string]>([
    ['a failed save shows the sentence of its code', () => Promise.resolve({ status: 'error', code: 'disk_full' }), 'Not enough disk space. The file was not changed.'],
    ['a save that throws counts as failed without a code', () => Promise.reject(new Error('boom')), 'The operation did not complete. Your data was not changed.'],
  ])('%s', async (_, save, sentence) => {
    const core = new CloseGuardCore({ isDirty: () => true, save, onState: () => {} });
    void core.confirm('new');
    core.save();
    await flush();
    const html = renderToStaticMarkup(<CloseGuardDialog state={core.state} fileName={null} onSave={() => {}} onDiscard={() => {}} onCancel={() => {}} />);
    expect(html).toContain(`<p>${sentence}</p><p>The changes remain unsaved. Nothing was closed or replaced.</p>`);
    expect(html).toContain('Untitled');
  });

  it('answers a question taken over by a close "cancel", refuses requests over a close, and ends on discard', async () => {
    const g = guard();
    void g.ask('open', 'next.quillabrandt');
    void g.ask('close');
    await flush();
    expect(g.answers).toEqual([{ decision: 'cancel' }]);
    await g.ask('open', 'other.quillabrandt');
    expect(g.answers[1]).toEqual({ decision: 'cancel', ignored: true });
    g.core.discard();
    await flush();
    expect(g.answers[2]).toEqual({ decision: 'proceed', discarded: true, saved: false });
  });

  it('answers "cancel" to a request while saving, and leaves the save running', async () => {
    const g = guard();
    void g.ask('close');
    g.core.save();
    await g.ask('close');
    expect(g.answers).toEqual([{ decision: 'cancel', ignored: true }]);
    g.core.cancel();
    expect(g.core.state.status).toBe('saving');
  });

  it('answers a pending question "cancel" when taken down, and everything after it too', async () => {
    const g = guard();
    void g.ask('restart');
    g.core.dispose();
    await g.ask('close');
    expect(g.answers).toEqual([{ decision: 'cancel' }, { decision: 'cancel' }]);
  });
});

describe('CloseGuardDialog', () => {
  it.each<[GuardState, RegExp[], RegExp[]]>([
    [{ status: 'idle' }, [/^$/], []],
    [{ status: 'asking', reason: 'close', target: null }, [/Close Quillabrandt\?/, /Close without saving/, /Stay in the app/, /plan\.quillabrandt/], [/Will be opened/, /role="alert"/, /disabled/]],
    [{ status: 'asking', reason: 'open', target: '/x/next.quillabrandt' }, [/Open another file\?/, /<dt>Will be opened<\/dt><dd>next\.quillabrandt<\/dd>/, /Do not save and open/, />Cancel</], []],
    [{ status: 'asking', reason: 'file-association', target: null }, [/Open the file you received\?/, /Another program handed over a file\./], [/Will be opened/]],
    [{ status: 'asking', reason: 'new', target: 'ignored.quillabrandt' }, [/Start a new project\?/, /Do not save and start a new one/], [/Will be opened/]],
    [{ status: 'saving', reason: 'restart', target: null }, [/Restart Quillabrandt\?/, /Do not save and restart/, /guard-dialog__spinner/], [/>Save</]],
  ])('%j', (state, present, absent) => {
    const html = renderToStaticMarkup(<CloseGuardDialog state={state} fileName="plan.quillabrandt" onSave={() => {}} onDiscard={() => {}} onCancel={() => {}} />);
    for (const pattern of present) expect(html).toMatch(pattern);
    for (const pattern of absent) expect(html).not.toMatch(pattern);
    if (state.status === 'saving') expect(html.match(/<button[^>]*disabled/g)).toHaveLength(3);
  });
});

describe('answering the host', () => {
  function host(dirty: boolean, envelope: unknown = { ok: true, value: null }) {
    const sent: { requestId: string; decision: string }[] = [];
    const failed: string[] = [];
    const g = guard(dirty);
    const responder = new HostCloseResponder(
      {
        invoke: (command, input) => {
          expect(command).toBe('host_respond_close');
          sent.push(input as { requestId: string; decision: string });
          return Promise.resolve(envelope);
        },
      },
      {
        decide: async (request) => guardDecision(await g.core.confirm(guardReasonOfClose(request.reason))),
        onFailed: (request) => failed.push(request.requestId),
      },
    );
    return { g, sent, failed, responder };
  }

  it('answers "discard" at once when nothing is unsaved', async () => {
    const h = host(false);
    h.responder.handle({ requestId: 'a1', reason: 'window' });
    await flush();
    expect(h.sent).toEqual([{ requestId: 'a1', decision: 'discard' }]);
  });

  it('answers a repeated id only once, with the outcome of the question, while asking and while saving', async () => {
    const h = host(true);
    h.responder.handle({ requestId: 'a1', reason: 'window' });
    h.responder.handle({ requestId: 'a1', reason: 'window' });
    h.g.core.save();
    h.responder.handle({ requestId: 'a1', reason: 'signal' });
    await flush();
    expect(h.sent).toEqual([]);
    h.g.saves[0]?.({ status: 'ok', delivery: 'durable' });
    await flush();
    h.responder.handle({ requestId: 'a1', reason: 'window' });
    await flush();
    expect(h.sent).toEqual([{ requestId: 'a1', decision: 'save' }]);
  });

  it('answers another id during a save "cancel" and keeps the save', async () => {
    const h = host(true);
    h.responder.handle({ requestId: 'a1', reason: 'window' });
    h.g.core.save();
    h.responder.handle({ requestId: 'b2', reason: 'update' });
    await flush();
    expect(h.sent).toEqual([{ requestId: 'b2', decision: 'cancel' }]);
    expect(h.g.core.state.status).toBe('saving');
  });

  it('asks about an update as a restart, and reports an answer the host refused', async () => {
    const h = host(true, { ok: false, error: { code: 'invalid_request' } });
    h.responder.handle({ requestId: 'u1', reason: 'update' });
    expect(h.g.core.state).toEqual({ status: 'asking', reason: 'restart', target: null });
    h.g.core.discard();
    await flush();
    expect(h.sent).toEqual([{ requestId: 'u1', decision: 'discard' }]);
    expect(h.failed).toEqual(['u1']);
  });

  it.each<[string, unknown]>([
    ['no object', 'window'],
    ['no id', { reason: 'window' }],
    ['an empty id', { requestId: '', reason: 'window' }],
    ['a number as id', { requestId: 7, reason: 'window' }],
    ['no reason', { requestId: 'a1' }],
  ])('ignores a request with %s', async (_, payload) => {
    const h = host(false);
    h.responder.handle(payload);
    await flush();
    expect(h.sent).toEqual([]);
  });
});
