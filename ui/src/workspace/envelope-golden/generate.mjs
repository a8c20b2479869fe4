#!/usr/bin/env node
// Writes the golden workspace file envelopes that the interface codec and
// the host's head check both read. Everything is fixed (password, salts,
// ivs), so a run reproduces the committed files byte for byte; rerun it only
// when the snapshot or the format changes.
//   node ui/src/workspace/envelope-golden/generate.mjs
import { createCipheriv, pbkdf2Sync } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const FORMAT = 'tessmorvelle-workspace-file';
const ITERATIONS = 600000;
// The password and the AI key, read by every test of these envelopes.
const { password: PASSWORD, key: KEY } = JSON.parse(readFileSync(join(here, 'secrets.json'), 'utf8'));

// A valid snapshot without the AI key, made once from the snapshot fixture.
const snapshot = JSON.parse(readFileSync(join(here, 'snapshot.json'), 'utf8'));
const withApiKey = (apiKey) => {
  const copy = structuredClone(snapshot);
  copy.personalAI.settings.apiKey = apiKey;
  return copy;
};
const withKey = withApiKey(KEY);

const bytes = (hex) => Buffer.from(hex, 'hex');
const b64 = (buffer) => Buffer.from(buffer).toString('base64');

function header(includesSecrets, salt, iv) {
  return {
    format: FORMAT,
    schemaVersion: 1,
    includesSecrets,
    encryption: { algorithm: 'AES-GCM', kdf: 'PBKDF2', hash: 'SHA-256', iterations: ITERATIONS, salt, iv },
  };
}

// The additional data is the header rebuilt in canonical order, so the
// compact text of the object above is exactly it.
function encrypt(plain, { includesSecrets, saltHex, ivHex, password = PASSWORD }) {
  const salt = b64(bytes(saltHex));
  const iv = b64(bytes(ivHex));
  const head = header(includesSecrets, salt, iv);
  const aad = Buffer.from(JSON.stringify(head), 'utf8');
  const key = pbkdf2Sync(Buffer.from(password, 'utf8'), bytes(saltHex), ITERATIONS, 32, 'sha256');
  const cipher = createCipheriv('aes-256-gcm', key, bytes(ivHex));
  cipher.setAAD(aad);
  const body = Buffer.concat([cipher.update(Buffer.from(JSON.stringify(plain), 'utf8')), cipher.final(), cipher.getAuthTag()]);
  return { ...head, ciphertext: b64(body) };
}

const plain = { format: FORMAT, schemaVersion: 1, includesSecrets: false, encryption: null, data: snapshot };
const encrypted = encrypt(snapshot, { includesSecrets: false, saltHex: '000102030405060708090a0b0c0d0e0f', ivHex: 'a0a1a2a3a4a5a6a7a8a9aaab' });
const encryptedKey = encrypt(withKey, { includesSecrets: true, saltHex: '101112131415161718191a1b1c1d1e1f', ivHex: 'b0b1b2b3b4b5b6b7b8b9babb' });

// Reordered (ciphertext or data first, encryption members reversed) and
// spaced out: readers accept any order and spacing.
const reversed = (object) => Object.fromEntries(Object.entries(object).reverse());
const reorderedEncrypted = reversed({ ...encryptedKey, encryption: reversed(encryptedKey.encryption) });
const reorderedPlain = reversed(plain);

const compact = (value) => JSON.stringify(value);
const write = (name, text) => writeFileSync(join(here, name), text);
write('plain.json', compact(plain));
write('encrypted.json', compact(encrypted));
write('encrypted-key.json', compact(encryptedKey));
write('encrypted-key-reordered.json', JSON.stringify(reorderedEncrypted, null, '\t').replace(/": /g, '" :  ') + '\r\n');
write('plain-reordered.json', JSON.stringify(reorderedPlain, null, 2) + '\n');

// Changes one base64 character so the text stays canonical: a character
// whose low bits are all used stands anywhere but just before the padding.
function flipChar(text, at) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const next = alphabet[(alphabet.indexOf(text[at]) + 1) % 64];
  return text.slice(0, at) + next + text.slice(at + 1);
}
const withEncryption = (change) => compact({ ...encrypted, encryption: { ...encrypted.encryption, ...change } });

// The damaged set: each row's text, what the interface decoder answers
// ("opens", "corrupt", "unsupported", "wrong_password") and what the
// host's head check answers ("plain", "encrypted", "encrypted_with_key",
// "invalid").
const damaged = [
  ['iterations other than 600000', withEncryption({ iterations: 600001 }), 'corrupt', 'encrypted'],
  ['algorithm other than AES-GCM', withEncryption({ algorithm: 'AES-CBC' }), 'corrupt', 'encrypted'],
  ['an encryption member too many', withEncryption({ tagLength: 128 }), 'corrupt', 'encrypted'],
  ['a 24-character salt that decodes to 17 bytes', withEncryption({ salt: 'AAECAwQFBgcICQoLDA0ODxA=' }), 'corrupt', 'encrypted'],
  ['stray low bits before the padding of the salt', withEncryption({ salt: 'AAECAwQFBgcICQoLDA0ODx==' }), 'corrupt', 'encrypted'],
  ['schemaVersion 2', compact({ ...plain, schemaVersion: 2 }), 'unsupported', 'invalid'],
  ['schemaVersion 2 in a foreign object', compact({ schemaVersion: 2, kind: 'other' }), 'unsupported', 'invalid'],
  ['schemaVersion absent', compact({ format: FORMAT, includesSecrets: false, encryption: null, data: snapshot }), 'corrupt', 'invalid'],
  ['a plain file whose snapshot has a key', compact({ ...plain, data: withKey }), 'corrupt', 'plain'],
  [
    'includesSecrets true with an empty key inside',
    compact(encrypt(snapshot, { includesSecrets: true, saltHex: '202122232425262728292a2b2c2d2e2f', ivHex: 'c0c1c2c3c4c5c6c7c8c9cacb' })),
    'corrupt',
    'encrypted_with_key',
  ],
  [
    'a key of another form inside',
    compact(
      encrypt(withApiKey('sk-or-v1-bad key!'), {
        includesSecrets: true,
        saltHex: '404142434445464748494a4b4c4d4e4f',
        ivHex: 'd0d1d2d3d4d5d6d7d8d9dadb',
      }),
    ),
    'corrupt',
    'encrypted_with_key',
  ],
  ['data null', compact({ ...plain, data: null }), 'corrupt', 'invalid'],
  ['encryption null and no data', compact({ format: FORMAT, schemaVersion: 1, includesSecrets: false, encryption: null }), 'corrupt', 'invalid'],
  ['a leading byte-order mark', '\uFEFF' + compact(plain), 'opens', 'invalid'],
  ['an unknown extra member', compact({ ...plain, note: 'extra' }), 'corrupt', 'plain'],
  ['includesSecrets flipped', compact({ ...encrypted, includesSecrets: true }), 'wrong_password', 'encrypted_with_key'],
  ['one salt character changed', withEncryption({ salt: flipChar(encrypted.encryption.salt, 3) }), 'wrong_password', 'encrypted'],
  ['one iv character changed', withEncryption({ iv: flipChar(encrypted.encryption.iv, 3) }), 'wrong_password', 'encrypted'],
  ['one ciphertext character changed', compact({ ...encrypted, ciphertext: flipChar(encrypted.ciphertext, 10) }), 'wrong_password', 'encrypted'],
  ['a ciphertext shorter than a tag', compact({ ...encrypted, ciphertext: 'AAAAAAAAAAAAAAAAAAAA' }), 'corrupt', 'invalid'],
].map(([name, text, decode, head]) => ({ name, text, decode, head }));
write('damaged.json', JSON.stringify(damaged, null, 1) + '\n');
