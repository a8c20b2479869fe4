import { describe, expect, it } from 'vitest';
import {
  dialogueReplySchema,
  replyInconsistency,
  REPLY_ACTION_IN_ANSWER,
  REPLY_PROPOSAL_UNCLEAR,
  REPLY_RELOCATE_WITH_GOAL,
  REPLY_RESTORE_NOT_ALONE,
  type DialogueAction,
  type DialogueReply,
} from '.';

const relocate = { type: 'relocate', unitIds: ['a:1'], container: null, zone: 'floor', orientationIndex: null, position: null } satisfies DialogueAction;
const restore = { type: 'restore', number: 3 } as const;
const fleet = { type: 'fleet', count: 2 } as const;
const reply = (extra: Partial<DialogueReply>): DialogueReply => ({ kind: 'proposal', reply: 'ok', questions: [], actions: [], goal: 'none', ...extra });

describe('dialogue reply', () => {
  const rules: [string, DialogueReply, string | null][] = [
    ['a plain answer', reply({ kind: 'answer' }), null],
    ['an answer with an action', reply({ kind: 'answer', actions: [fleet] }), REPLY_ACTION_IN_ANSWER],
    ['a clarification with a goal', reply({ kind: 'clarify', goal: 'space' }), REPLY_ACTION_IN_ANSWER],
    ['a proposal with nothing to do', reply({}), REPLY_PROPOSAL_UNCLEAR],
    ['a proposal that still asks', reply({ actions: [fleet], questions: ['Which?'] }), REPLY_PROPOSAL_UNCLEAR],
    ['a goal alone', reply({ goal: 'balance' }), null],
    ['relocate with goal space', reply({ actions: [relocate], goal: 'space' }), REPLY_RELOCATE_WITH_GOAL],
    ['a restore with another action', reply({ actions: [restore, fleet] }), REPLY_RESTORE_NOT_ALONE],
    ['a restore alone', reply({ actions: [restore] }), null],
  ];
  it.each(rules)('%s', (_, value, expected) => {
    expect(replyInconsistency(value)).toBe(expected);
  });

  it('is strict about members and bounds, and names only catalogue presets', () => {
    const schema = dialogueReplySchema(new Set(['20dc']));
    const container = (preset: string) => reply({ actions: [{ type: 'container', index: 0, preset }] });
    expect(schema.safeParse(container('20dc')).success).toBe(true);
    expect(schema.safeParse(container('99zz')).success).toBe(false);
    expect(schema.safeParse({ ...reply({}), extra: 1 }).success).toBe(false);
    expect(schema.safeParse(reply({ actions: [{ ...relocate, zone: 'roof' } as never] })).success).toBe(false);
    expect(schema.safeParse(reply({ actions: [{ type: 'memory', text: ' padded ', remove: false }] })).success).toBe(false);
    expect(schema.safeParse(reply({ reply: '' })).success).toBe(false);
  });
});
