import { describe, expect, it } from 'vitest';
import { CloudHttpError, type CloudRequest } from './request';
import { PreparedPublication, checkShareUrl, deriveShareProof, mergeLinks, shareTexts, type ShareListEntry } from './shares';

const SITE = 'https://quillabrandt.example';
const FRAGMENT = 'A'.repeat(21) + '_-' + 'z09'.repeat(6) + 'q'.repeat(2);

describe('the returned link', () => {
  it('passes with the site origin, "/view/" and a 43-character fragment', () => {
    expect(FRAGMENT).toHaveLength(43);
    expect(checkShareUrl(`${SITE}/view/#${FRAGMENT}`, SITE)).toBe(`${SITE}/view/#${FRAGMENT}`);
  });

  it.each([
    ['another origin', `https://evil.example/view/#${FRAGMENT}`],
    ['another port', `https://quillabrandt.example:8443/view/#${FRAGMENT}`],
    ['another path', `${SITE}/share/#${FRAGMENT}`],
    ['a fragment one short', `${SITE}/view/#${FRAGMENT.slice(1)}`],
    ['a fragment with a foreign character', `${SITE}/view/#${FRAGMENT.slice(1)}.`],
    ['user information', `https://ada:pw@quillabrandt.example/view/#${FRAGMENT}`],
    ['a query', `${SITE}/view/?a=1#${FRAGMENT}`],
    ['an empty query', `${SITE}/view/?#${FRAGMENT}`],
    ['not a URL', 'view'],
    ['a right-to-left override in the fragment', `${SITE}/view/#${FRAGMENT}\u202E`],
    ['an isolate in the path', `${SITE}/vi\u2067ew/#${FRAGMENT}`],
    ['an override in the host', `https://quillabrandt\u202E.example/view/#${FRAGMENT}`],
    ['an override before the scheme', `\u202D${SITE}/view/#${FRAGMENT}`],
    ['a line break the parser would drop', `${SITE}/vi\new/#${FRAGMENT}`],
    ['a tab inside the fragment', `${SITE}/view/#${FRAGMENT.slice(0, 20)}\t${FRAGMENT.slice(20)}`],
    ['surrounding spaces', ` ${SITE}/view/#${FRAGMENT} `],
    ['backslashes for slashes', `https:\\\\quillabrandt.example\\view\\#${FRAGMENT}`],
    ['the default port written out', `https://quillabrandt.example:443/view/#${FRAGMENT}`],
  ])('%s is "Invalid share URL"', (_name, url) => {
    expect(() => checkShareUrl(url, SITE)).toThrow(shareTexts.invalidUrl);
  });
});

describe('a publication', () => {
  const inputs = { expectedActorId: '0f8fad5b-d9cb-469f-a165-70867728950e', snapshot: { format: 'quillabrandt-shared-plan' }, expiryDays: 30 };

  it('an unconfirmed first attempt is retried with the very same bytes, client key and token', async () => {
    const sent: string[] = [];
    let first = true;
    const request: CloudRequest = async (_path, options) => {
      sent.push(JSON.stringify(options?.body));
      if (first) {
        first = false;
        throw new CloudHttpError(0, 'network');
      }
      return { url: `${SITE}/view/#${FRAGMENT}` };
    };
    const publication = new PreparedPublication(inputs);
    const failed = await publication.send(request, 'org', SITE);
    expect(failed).toMatchObject({ dropped: false });
    expect(publication.isUnconfirmed).toBe(true);
    expect(await publication.send(request, 'org', SITE)).toEqual({ outcome: { status: 'created', url: `${SITE}/view/#${FRAGMENT}` } });
    expect(sent[1]).toBe(sent[0]);
    const body = JSON.parse(sent[0] as string) as { clientKey: string; token: string };
    expect(body.token).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(new PreparedPublication(inputs).body).not.toContain(body.clientKey);
  });

  it.each([
    ['a 4xx refusal', new CloudHttpError(422, 'invalid_snapshot'), true],
    ['an unavailable password service', new CloudHttpError(503, 'share_password_unavailable'), true],
    ['a server failure', new CloudHttpError(502, 'unavailable'), false],
  ])('%s: dropped %s', async (_name, error, dropped) => {
    const publication = new PreparedPublication(inputs);
    expect(await publication.send(async () => Promise.reject(error), 'org', SITE)).toMatchObject({ dropped });
  });

  it('an answer with a link of another origin is refused and dropped: the service did answer', async () => {
    const publication = new PreparedPublication(inputs);
    const result = await publication.send(async () => ({ url: `https://evil.example/view/#${FRAGMENT}` }), 'org', SITE);
    expect(result).toMatchObject({ dropped: true, error: new Error(shareTexts.invalidUrl) });
    expect(publication.isUnconfirmed).toBe(false);
  });
});

describe('the password proof', () => {
  it('is PBKDF2-SHA256 over 600,000 iterations, 32 bytes in base64url', async () => {
    const proof = await deriveShareProof('correct horse', { version: '3f2504e0-4f89-41d3-9a0c-0305e82c3301', salt: 'AAAAAAAAAAAAAAAAAAAAAA' });
    expect(proof).toMatchObject({ algorithm: 'PBKDF2-SHA256', iterations: 600_000, salt: 'AAAAAAAAAAAAAAAAAAAAAA' });
    expect(proof.proof).toMatch(/^[A-Za-z0-9_-]{43}$/);
    const again = await deriveShareProof('correct horse', { version: proof.version, salt: proof.salt });
    expect(again.proof).toBe(proof.proof);
  });

  it.each([
    ['other iterations', { iterations: 100_000 }],
    ['a salt of 15 bytes', { salt: 'AAAAAAAAAAAAAAAAAAAA' }],
    ['a version not in UUID form', { version: 'v1' }],
  ])('%s raise the protection error', async (_name, parameters) => {
    await expect(deriveShareProof('correct horse', parameters)).rejects.toThrow(shareTexts.invalidProtection);
  });
});

describe('the link list', () => {
  const entry = (id: string, viewCount = 0): ShareListEntry => ({ id, title: id, expiresAt: '2027-01-01T00:00:00Z', revokedAt: null, viewCount, passwordProtected: false });
  it('merges a page by id', () => {
    expect(mergeLinks([entry('a'), entry('b')], [entry('b', 3), entry('c')]).map((e) => [e.id, e.viewCount])).toEqual([
      ['a', 0],
      ['b', 3],
      ['c', 0],
    ]);
  });
});
