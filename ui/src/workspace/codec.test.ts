import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { PlanningEngine } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { decodeBase64, encodeBase64 } from './base64';
import { headerText, utf8Length, WORKSPACE_FILE_BYTES } from './codec';
import {
  decodeWorkspaceBlob,
  decodeWorkspaceFile,
  encodePlainWorkspaceFile,
  encodeWorkspaceFile,
  inspectWorkspaceFile,
  normalizeWorkspaceSnapshot,
  WorkspaceCodecError,
  WorkspaceCorruptError,
  WorkspaceUnsupportedError,
  type WorkspaceCodecContext,
} from '.';

// Each key derivation takes a good part of a second on a loaded machine: the
// groups that derive keys allow for it.
const goldenDir = path.join(__dirname, 'envelope-golden');
const golden = (name: string) => readFileSync(path.join(goldenDir, name), 'utf8');
const { password: PASSWORD, key: KEY } = JSON.parse(golden('secrets.json')) as { password: string; key: string };
const damaged = JSON.parse(golden('damaged.json')) as { name: string; text: string; decode: string; head: string }[];

let engine: PlanningEngine;
let context: WorkspaceCodecContext;
let snapshot: any;
let withKey: any;

beforeAll(async () => {
  engine = await planningEngine();
  context = { checks: engine };
  snapshot = normalizeWorkspaceSnapshot(JSON.parse(golden('snapshot.json')), engine);
  const raw = JSON.parse(golden('snapshot.json'));
  raw.personalAI.settings.apiKey = KEY;
  withKey = normalizeWorkspaceSnapshot(raw, engine);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

/** The decoder's answer as one word, as the damaged set records it. */
async function outcome(text: string, password: string | null = PASSWORD): Promise<string> {
  try {
    await decodeWorkspaceFile(text, password, context);
    return 'opens';
  } catch (error) {
    if (error instanceof WorkspaceUnsupportedError) return 'unsupported';
    if (error instanceof WorkspaceCorruptError) return 'corrupt';
    if (error instanceof WorkspaceCodecError) return error.code;
    throw error;
  }
}

const reject = async (promise: Promise<unknown>): Promise<WorkspaceCodecError> => {
  const error = await promise.then(
    () => null,
    (thrown: unknown) => thrown,
  );
  if (!(error instanceof WorkspaceCodecError)) throw new Error(`expected a codec error, got ${String(error)}`);
  return error;
};

const fixedRandom = (hex: string[]) => {
  const queue = [...hex];
  return (count: number) => {
    const bytes = Uint8Array.from(Buffer.from(queue.shift() ?? '', 'hex'));
    expect(bytes.length).toBe(count);
    return bytes;
  };
};

describe('the golden envelopes', () => {
  it.each([
    ['plain.json', false, false],
    ['plain-reordered.json', false, false],
    ['encrypted.json', true, false],
    ['encrypted-key.json', true, true],
    ['encrypted-key-reordered.json', true, true],
    // Written by the host, members sorted by name.
    ['host-encrypted-key.json', true, true],
  ])('%s opens in any member order and spacing', async (file, encrypted, includesSecrets) => {
    const text = golden(file);
    expect(inspectWorkspaceFile(text)).toEqual({ encrypted, includesSecrets });
    const decoded = await decodeWorkspaceFile(text, PASSWORD, context);
    expect(decoded).toMatchObject({ encrypted, includesSecrets });
    expect(decoded.snapshot).toEqual(includesSecrets ? withKey : snapshot);
  });

  it('an encode with the golden salt and iv writes the golden file byte for byte', async () => {
    const random = fixedRandom(['000102030405060708090a0b0c0d0e0f', 'a0a1a2a3a4a5a6a7a8a9aaab']);
    expect(await encodeWorkspaceFile(snapshot, { password: PASSWORD }, { ...context, randomBytes: random })).toBe(golden('encrypted.json'));
    expect(await encodeWorkspaceFile(snapshot, {}, context)).toBe(golden('plain.json'));
  });

  it('answers every damaged variant as recorded', async () => {
    const answers = [];
    for (const row of damaged) answers.push([row.name, await outcome(row.text)]);
    expect(answers).toEqual(damaged.map((row) => [row.name, row.decode]));
  });

  it('binds a header of 228 bytes with the key and 229 without', () => {
    const { salt, iv } = JSON.parse(golden('encrypted.json')).encryption;
    expect(new TextEncoder().encode(headerText(true, salt, iv)).length).toBe(228);
    expect(new TextEncoder().encode(headerText(false, salt, iv)).length).toBe(229);
  });
});

describe('round trips', () => {
  it.each([
    ['plain', {}, false, false],
    ['encrypted without the key', { password: PASSWORD }, true, false],
    ['encrypted, secrets asked for but no key set', { password: PASSWORD, includeSecrets: true }, true, false],
  ])('%s', async (_name, options, encrypted, includesSecrets) => {
    const text = await encodeWorkspaceFile(snapshot, options, context);
    expect(inspectWorkspaceFile(text)).toEqual({ encrypted, includesSecrets });
    expect(await decodeWorkspaceFile(text, PASSWORD, context)).toEqual({ snapshot, encrypted, includesSecrets });
  });

  it('keeps the key only when asked to and encrypted; otherwise the key is redacted', async () => {
    const sealed = await encodeWorkspaceFile(withKey, { password: PASSWORD, includeSecrets: true }, context);
    expect(inspectWorkspaceFile(sealed)).toEqual({ encrypted: true, includesSecrets: true });
    expect((await decodeWorkspaceFile(sealed, PASSWORD, context)).snapshot.personalAI.settings.apiKey).toBe(KEY);
    const plain = await encodeWorkspaceFile(withKey, { includeSecrets: 'yes' as unknown as boolean }, context);
    expect(plain).not.toContain(KEY);
    expect((await decodeWorkspaceFile(plain, undefined, context)).snapshot).toEqual(snapshot);
  });

  it('the plain file as text, byte count and object: the same file the encoder writes, the key redacted', async () => {
    // A project name outside ASCII and outside the BMP: bytes are not units.
    const named = normalizeWorkspaceSnapshot(
      { ...withKey, workspace: { ...withKey.workspace, projects: withKey.workspace.projects.map((p: { name: string }, i: number) => (i === 0 ? { ...p, name: 'Склад 😀 é' } : p)) } },
      engine,
    );
    const plain = encodePlainWorkspaceFile(named, context);
    expect(plain.text).toBe(await encodeWorkspaceFile(named, {}, context));
    expect(plain.text).not.toContain(KEY);
    expect(plain.bytes).toBe(new TextEncoder().encode(plain.text).length);
    expect(plain.file).toEqual(JSON.parse(plain.text));
  });

  it('two encodes of one snapshot draw a fresh salt, iv and ciphertext', async () => {
    const [a, b] = await Promise.all([1, 2].map(() => encodeWorkspaceFile(snapshot, { password: PASSWORD }, context)));
    const first = JSON.parse(a!);
    const second = JSON.parse(b!);
    expect(first.encryption.salt).not.toBe(second.encryption.salt);
    expect(first.encryption.iv).not.toBe(second.encryption.iv);
    expect(first.ciphertext).not.toBe(second.ciphertext);
  });

  it('refuses secrets without a password, and reports a missing Web Crypto', async () => {
    expect((await reject(encodeWorkspaceFile(withKey, { includeSecrets: true }, context))).message).toBe(
      'Задайте пароль рабочей области, чтобы сохранять API-ключи.',
    );
    vi.stubGlobal('crypto', {});
    expect((await reject(encodeWorkspaceFile(snapshot, { password: PASSWORD }, context))).code).toBe('crypto_unavailable');
  });
});

describe('limits before work', () => {
  const astral = '\u{1F511}';
  const encrypted = () => golden('encrypted.json');

  it.each([
    ['8 astral characters (16 units)', astral.repeat(8), 'wrong_password'],
    ['513 astral characters (1,026 units)', astral.repeat(513), 'file_password'],
    ['7 ASCII characters', 'x'.repeat(7), 'file_password'],
    ['no password', null, 'file_password'],
  ])('password of %s', async (_name, password, expected) => {
    const subtle = crypto.subtle;
    const derive = vi.spyOn(subtle, 'deriveKey');
    expect(await outcome(encrypted(), password)).toBe(expected);
    // The rule is checked before any key is derived.
    expect(derive).toHaveBeenCalledTimes(expected === 'file_password' ? 0 : 1);
    derive.mockRestore();
  });

  it('an 8-astral-character password seals and opens', async () => {
    const password = astral.repeat(8);
    const text = await encodeWorkspaceFile(snapshot, { password }, context);
    expect((await decodeWorkspaceFile(text, password, context)).snapshot).toEqual(snapshot);
    expect((await reject(encodeWorkspaceFile(snapshot, { password: astral.repeat(513) }, context))).code).toBe('file_password');
  });

  it('exactly 78,643,200 bytes passes the size test, one more is too large', () => {
    const plain = golden('plain.json');
    const padded = (bytes: number) => plain + ' '.repeat(bytes - utf8Length(plain));
    expect(inspectWorkspaceFile(padded(WORKSPACE_FILE_BYTES))).toEqual({ encrypted: false, includesSecrets: false });
    expect(() => inspectWorkspaceFile(padded(WORKSPACE_FILE_BYTES + 1))).toThrow(WorkspaceCodecError);
    // Fewer UTF-16 units than the limit, but more UTF-8 bytes.
    const wide = plain.slice(0, -1) + `,"x":"${'é'.repeat(WORKSPACE_FILE_BYTES / 2)}"}`;
    expect(wide.length).toBeLessThan(WORKSPACE_FILE_BYTES);
    expect(utf8Length(wide)).toBeGreaterThan(WORKSPACE_FILE_BYTES);
    expect(() => inspectWorkspaceFile(wide)).toThrow(
      expect.objectContaining({ code: 'file_too_large', message: 'Файл рабочей области должен быть меньше 75 МиБ.' }),
    );
  }, 60_000);

  it('a chosen file over the limit is refused before it is read', async () => {
    const text = vi.fn(async () => golden('plain.json'));
    expect((await reject(decodeWorkspaceBlob({ size: WORKSPACE_FILE_BYTES + 1, text }, null, context))).code).toBe('file_too_large');
    expect(text).not.toHaveBeenCalled();
    expect((await decodeWorkspaceBlob({ size: WORKSPACE_FILE_BYTES, text }, null, context)).snapshot).toEqual(snapshot);
  });

  it('counts UTF-8 bytes as the encoder writes them', () => {
    for (const sample of ['a', 'é', '€', astral, '\uD800', 'x\uDC00y', '\uD800\uD800\uDC00']) {
      expect(utf8Length(sample)).toBe(new TextEncoder().encode(sample).length);
    }
  });
});

describe('canonical base64', () => {
  it('writes and reads what Node writes, for every padding', () => {
    for (let length = 0; length <= 7; length++) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 97 + 13) % 256);
      const text = Buffer.from(bytes).toString('base64');
      expect(encodeBase64(bytes)).toBe(text);
      expect(decodeBase64(text)).toEqual(bytes);
    }
  });

  it.each(['AAA', 'A===', 'AA=A', 'AB==', 'AAB=', 'AA-_', 'AA A', 'AAAA\n', '=AAA'])('refuses %j', (text) => {
    expect(decodeBase64(text)).toBeNull();
  });
});

// Run by the WebKitGTK suite (ui/e2e/workspace-codec.e2e.mjs) with the
// envelope its page sealed; skipped in a plain run, which has no such file.
describe.runIf(process.env.QB_PAGE_ENVELOPE)('an envelope from the real host page', () => {
  it('sealed in another browser opens here', async () => {
    const text = readFileSync(process.env.QB_PAGE_ENVELOPE!, 'utf8');
    expect(await decodeWorkspaceFile(text, PASSWORD, context)).toEqual({ snapshot: withKey, encrypted: true, includesSecrets: true });
  });
});
