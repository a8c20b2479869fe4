import { afterEach, describe, expect, it, vi } from 'vitest';
import { PROVIDER_KEY_PREFIX } from '../../shell';
import { AI_CANCELLED_MESSAGE, AI_KEY_MESSAGE, PersonalAITransportError, setPersonalAITransport, type PersonalAITransport } from '../port';
import { EXTRACT_TEXTS, ImportReplyError, sendImport, type ImportDocument, type ImportRequest } from '.';
import { IMPORT_TEXTS } from './texts';

const key = `${PROVIDER_KEY_PREFIX}v1-secret0123456789`;
const document: ImportDocument = { name: 'list.pdf', kind: 'pdf', pages: [{ page: 1, text: 'Pump   120 x 80\n2 pcs' }] };
const request = { body: { model: 'vendor/reader' }, document, estimatedMaxUsd: 0.01, model: {} } as unknown as ImportRequest;

const row = {
  name: 'Pump',
  length: 120,
  width: 80,
  height: null,
  quantity: 2,
  weight: null,
  shape: 'box',
  upright: null,
  stackable: null,
  floorOnly: null,
  note: '',
  sources: [
    { field: 'name', page: 1, quote: 'Pump' },
    { field: 'length', page: 1, quote: 'Pump 120 x 80' },
    { field: 'width', page: 1, quote: '120 x 80' },
    { field: 'quantity', page: 1, quote: '2 pcs' },
  ],
};
const reply = { summary: 'One row', drafts: [row] };
const answer = (content: unknown, extra: Record<string, unknown> = {}) => ({
  status: 200,
  body: { choices: [{ finish_reason: 'stop', message: { content } }], usage: { cost: 0.0012 }, ...extra },
});

function install(chat: PersonalAITransport['chat']) {
  const transport = { models: vi.fn(), key: vi.fn(), chat: vi.fn(chat) };
  setPersonalAITransport(transport);
  return transport;
}

afterEach(() => setPersonalAITransport(null));

describe('sendImport', () => {
  it('sends the body once as a document request and answers the verified reply with its cost', async () => {
    const transport = install(async () => answer(JSON.stringify(reply)));
    const outcome = await sendImport(request, key);
    expect(transport.chat).toHaveBeenCalledTimes(1);
    expect(transport.chat).toHaveBeenCalledWith(request.body, key, 'document', expect.any(AbortSignal));
    expect(outcome.cost).toBe(0.0012);
    expect(outcome.extraction.drafts[0]).toMatchObject({ name: 'Pump', length: 120, width: 80, quantity: 2 });
    expect(outcome.extraction.drafts[0]!.sources.every((source) => source.verified)).toBe(true);
  });

  it.each([
    ['a status outside 200 to 299', { status: 500, body: {} }, EXTRACT_TEXTS.importRejected],
    ['an unfinished answer', answer(JSON.stringify(reply), { choices: [{ finish_reason: 'length', message: { content: '{}' } }] }), EXTRACT_TEXTS.responseIncomplete],
    ['no choices', { status: 200, body: { choices: [] } }, EXTRACT_TEXTS.responseIncomplete],
    ['content past 40,000 characters', answer(`${JSON.stringify(reply)}${' '.repeat(40_000)}`), EXTRACT_TEXTS.responseIncomplete],
    ['content that is not JSON', answer('rows: Pump'), IMPORT_TEXTS.invalidFormat],
    ['JSON of another shape', answer('{"rows": []}'), IMPORT_TEXTS.invalidFormat],
  ])('refuses %s', async (_label, given, message) => {
    install(async () => given);
    await expect(sendImport(request, key)).rejects.toThrow(message);
  });

  it('fails the reply when a quote is not on its text page', async () => {
    const false_ = { ...reply, drafts: [{ ...row, sources: [...row.sources, { field: 'weight', page: 1, quote: '250 kg' }], weight: 250 }] };
    install(async () => answer(JSON.stringify(false_)));
    await expect(sendImport(request, key)).rejects.toThrow(new ImportReplyError(IMPORT_TEXTS.quoteNotFound));
  });

  it.each([
    ['a negative cost', { cost: -1 }],
    ['a cost that is text', { cost: '0.1' }],
    ['no usage', undefined],
  ])('leaves the cost unknown for %s', async (_label, usage) => {
    install(async () => answer(JSON.stringify(reply), { usage }));
    expect((await sendImport(request, key)).cost).toBeNull();
  });

  it('redacts the key in the content before it is read', async () => {
    install(async () => answer(JSON.stringify({ ...reply, summary: `key ${key}` })));
    expect((await sendImport(request, key)).extraction.summary).toBe('key [redacted]');
  });

  it.each([
    ['a timeout', new PersonalAITransportError('timeout'), AI_CANCELLED_MESSAGE],
    ['a missing key', new PersonalAITransportError('credential_missing'), AI_KEY_MESSAGE],
  ])('gives the transport message for %s', async (_label, failure, message) => {
    install(async () => Promise.reject(failure));
    await expect(sendImport(request, key)).rejects.toThrow(message);
  });

  it('hands the caller abort to the transport and drops an answer that comes after it', async () => {
    const controller = new AbortController();
    let seen: AbortSignal | undefined;
    install(async (_body, _key, _kind, signal) => {
      seen = signal;
      controller.abort();
      return answer(JSON.stringify(reply));
    });
    await expect(sendImport(request, key, controller.signal)).rejects.toThrow(AI_CANCELLED_MESSAGE);
    expect(seen?.aborted).toBe(true);
  });
});
