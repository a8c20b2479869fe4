import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { exportLoadingConfirmation, JOURNAL_INCOMPLETE, NO_RUN, READ_PENDING, type LoadingState } from './confirmation';
import { bundledFontFetch, fakeRasterize, keepSaved, readPdf } from './documents.fixture';
import { PHOTO_TOO_LARGE, PHOTO_UNAVAILABLE, refusingLoadingRunPort, type LoadingJournalEvent, type LoadingRunPort } from './loading-run';

vi.setConfig({ testTimeout: 120_000 });

// An 8 × 5 JPEG without metadata.
const JPEG = Uint8Array.from(
  atob(
    '/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBDAQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCAAFAAgDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABQb/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCcAOUr/9k=',
  ),
  (c) => c.charCodeAt(0),
);
const ORG = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const RUN = '0f8fad5b-d9cb-469f-a165-70867728950e';
const PHOTO = '3b241101-e2bb-4255-8caf-4136c566a962';

let engine: PlanningEngine;
const fetchFonts = bundledFontFetch();
beforeAll(async () => {
  engine = await planningEngine();
});

function revision(quantity: number): { project: Project; plan: Plan } {
  const subject = project([box('a', quantity, 50, { name: 'Crate' })], { reference: 'CONF-1' });
  return { project: subject, plan: engine.packProject(subject) };
}

function events(plan: Plan, states: LoadingJournalEvent['state'][], extra: Partial<LoadingJournalEvent>[] = []): LoadingJournalEvent[] {
  return states.map((state, index) => ({
    id: `e${index + 1}`,
    organization_id: ORG,
    run_id: RUN,
    seq: index + 1,
    unit_id: plan.placements[index % plan.placements.length]!.unitId,
    state,
    note: '',
    photo_id: null,
    occurred_at: '2026-03-04T09:00:00Z',
    created_at: '2026-03-04T09:00:05Z',
    created_by: 'u1',
    clock_skewed: false,
    ...extra[index],
  }));
}

function state(snapshot: { project: Project; plan: Plan }, journal: LoadingJournalEvent[], extra: Partial<LoadingState> = {}): LoadingState {
  return {
    run: { id: RUN, organization_id: ORG, next_seq: journal.length },
    revision: { version: 3, digest: 'a'.repeat(64), snapshot },
    signoff: null,
    photos: [],
    readPending: false,
    ...extra,
  };
}

function port(journal: LoadingJournalEvent[], photo: Partial<{ address: string; answer: Response; jpegOk: boolean }> = {}) {
  const requests: string[] = [];
  const fake: LoadingRunPort = {
    readJournal: async () => journal,
    photoAddress: async (id, organization) => {
      requests.push(`address ${id}`);
      return photo.address ?? `/api/cloud/loading/photos/${id}/content?organizationId=${encodeURIComponent(organization)}`;
    },
    fetchPhoto: async (address) => {
      requests.push(`fetch ${address}`);
      return photo.answer ?? new Response(JPEG.slice(), { headers: { 'content-type': 'image/jpeg' } });
    },
    checkJpeg: () => photo.jpegOk ?? true,
  };
  return { fake, requests };
}

async function confirmation(loading: LoadingState, fake: LoadingRunPort, save = keepSaved()) {
  const progress: number[] = [];
  await exportLoadingConfirmation(loading, ORG, 'en', (done) => progress.push(done), {
    checks: engine,
    fetch: fetchFonts,
    rasterize: fakeRasterize,
    port: fake,
    preparePhoto: async (bytes) => bytes,
    now: new Date('2026-03-05T00:00:00Z'),
    save: save.save,
  });
  const saved = save.last();
  const pages = await readPdf(saved.bytes);
  return { pages, text: pages.map((page) => page.text).join('\n'), name: saved.name, progress };
}

describe('the loading journal', () => {
  const snapshot = () => revision(3);
  it.each<[string, (journal: LoadingJournalEvent[]) => LoadingJournalEvent[], number?]>([
    ['a gap in seq', (j) => j.map((e, i) => (i === 2 ? { ...e, seq: 4 } : e)), 3],
    ['a duplicate id', (j) => j.map((e, i) => (i === 2 ? { ...e, id: 'e1' } : e))],
    ['a foreign run', (j) => j.map((e, i) => (i === 1 ? { ...e, run_id: PHOTO } : e))],
    ['a foreign organisation', (j) => j.map((e, i) => (i === 1 ? { ...e, organization_id: PHOTO } : e))],
    ['an unplaced unit', (j) => j.map((e, i) => (i === 1 ? { ...e, unit_id: 'a:99' } : e))],
    ['fewer events than next_seq', (j) => j.slice(0, 2), 3],
  ])('refuses %s before anything is built', async (_, change, nextSeq) => {
    const rev = snapshot();
    const journal = change(events(rev.plan, ['loaded', 'loaded', 'loaded']));
    const loading = state(rev, journal, { run: { id: RUN, organization_id: ORG, next_seq: nextSeq ?? journal.length } });
    const save = vi.fn();
    await expect(exportLoadingConfirmation(loading, ORG, 'en', undefined, { checks: engine, fetch: fetchFonts, port: port(journal).fake, save })).rejects.toThrow(
      JOURNAL_INCOMPLETE,
    );
    expect(save).not.toHaveBeenCalled();
  });

  it('refuses a pending read, a missing run and, by default, the refused cloud route', async () => {
    const rev = snapshot();
    const base = state(rev, events(rev.plan, ['loaded']));
    const options = { checks: engine, fetch: fetchFonts };
    await expect(exportLoadingConfirmation({ ...base, readPending: true }, ORG, 'en', undefined, options)).rejects.toThrow(READ_PENDING);
    await expect(exportLoadingConfirmation({ ...base, run: null }, ORG, 'en', undefined, options)).rejects.toThrow(NO_RUN);
    await expect(exportLoadingConfirmation(base, ORG, 'en', undefined, { ...options, port: refusingLoadingRunPort })).rejects.toThrow(JOURNAL_INCOMPLETE);
  });
});

describe('the loading confirmation', () => {
  it('counts a unit loaded and later marked a problem as not loaded, and prints the interim status', async () => {
    const rev = revision(3);
    const journal = events(rev.plan, ['loaded', 'loaded', 'loaded', 'problem'], [{}, {}, {}, { note: 'Dented corner', clock_skewed: true, created_by: null }]);
    const { text, name } = await confirmation(state(rev, journal), port(journal).fake);
    expect(name).toBe('CONF-1-loading-confirmation.pdf');
    expect(text).toContain('Recorded loaded units: 2 of 3');
    expect(text).toContain('Interim log: loading is not yet complete.');
    expect(text).toContain('Event 4 · Crate · unit 1 · Problem');
    expect(text).toContain('Author: Deleted member;');
    expect(text).toContain('The device clock differs from the server clock.');
    expect(text).toContain('Dented corner');
    expect(text).toMatch(/Quillabrandt · CONF-1\s*1 \/ \d+/);
  });

  it('shows "Loading completed" for a signed-off run with every unit loaded', async () => {
    const rev = revision(2);
    const journal = events(rev.plan, ['loaded', 'loaded']);
    const signoff = { status: 'completed', name: 'Dana Reed', note: '', created_at: '2026-03-04T10:00:00Z', created_by: 'u1' };
    const { text } = await confirmation(state(rev, journal, { signoff }), port(journal).fake);
    expect(text).toContain('Status: Loading completed');
    expect(text).toContain('Dana Reed');
    expect(text).toContain('account author: Warehouse member');
  });

  it.each([
    [12, true],
    [13, false],
  ])('numbers the diagram of a vehicle with %i units: %s', async (quantity, numbered) => {
    const rev = revision(quantity);
    const journal = events(rev.plan, ['loaded']);
    const svgs: string[] = [];
    const save = keepSaved();
    await exportLoadingConfirmation(state(rev, journal), ORG, 'en', undefined, {
      checks: engine,
      fetch: fetchFonts,
      rasterize: async (svg) => (svgs.push(svg), fakeRasterize(svg)),
      port: port(journal).fake,
      save: save.save,
    });
    expect(svgs).toHaveLength(1);
    expect((svgs[0]!.match(/font-size="24"/g) ?? []).length).toBe(numbered ? quantity : 0);
  });

  it('embeds a live photo, prints the retention text for an expired one and reports progress per photo', async () => {
    const rev = revision(2);
    const expired = '9b2f6f0e-7c1d-4f0a-9d3e-2a1b3c4d5e6f';
    const journal = events(rev.plan, ['loaded', 'loaded'], [{ photo_id: PHOTO }, { photo_id: expired }]);
    const photos = [
      { id: PHOTO, expires_at: '2026-04-01T00:00:00Z' },
      { id: expired, expires_at: '2026-03-01T00:00:00Z' },
    ];
    const { fake, requests } = port(journal);
    const { text, progress } = await confirmation(state(rev, journal, { photos }), fake);
    expect(text).toContain(`Photo: ${expired}\nThe photo is no longer available under the retention policy.`);
    expect(requests).toEqual([`address ${PHOTO}`, `fetch /api/cloud/loading/photos/${PHOTO}/content?organizationId=${ORG}`]);
    expect(progress).toEqual([1, 2]);
  });

  it.each<[string, Parameters<typeof port>[1], string]>([
    ['a wrong content type', { answer: new Response(JPEG.slice(), { headers: { 'content-type': 'image/png' } }) }, PHOTO_UNAVAILABLE],
    ['an unsuccessful answer', { answer: new Response('', { status: 404, headers: { 'content-type': 'image/jpeg' } }) }, PHOTO_UNAVAILABLE],
    ['an oversized photo', { answer: new Response(new Uint8Array(2_097_153), { headers: { 'content-type': 'image/jpeg' } }) }, PHOTO_TOO_LARGE],
    ['a JPEG that fails the check', { jpegOk: false }, PHOTO_UNAVAILABLE],
    ['another address', { address: `/api/cloud/other/${PHOTO}` }, PHOTO_UNAVAILABLE],
  ])('aborts on %s and saves nothing', async (_, photo, message) => {
    const rev = revision(1);
    const journal = events(rev.plan, ['loaded'], [{ photo_id: PHOTO }]);
    const save = vi.fn();
    const loading = state(rev, journal, { photos: [{ id: PHOTO, expires_at: '2026-04-01T00:00:00Z' }] });
    await expect(
      exportLoadingConfirmation(loading, ORG, 'en', undefined, { checks: engine, fetch: fetchFonts, rasterize: fakeRasterize, port: port(journal, photo).fake, save, now: new Date('2026-03-05T00:00:00Z') }),
    ).rejects.toThrow(message);
    expect(save).not.toHaveBeenCalled();
  });

  it('asks for nothing when a photo id is not a canonical UUID', async () => {
    const rev = revision(1);
    const id = '../../admin';
    const journal = events(rev.plan, ['loaded'], [{ photo_id: id }]);
    const { fake, requests } = port(journal);
    const loading = state(rev, journal, { photos: [{ id, expires_at: '2026-04-01T00:00:00Z' }] });
    await expect(
      exportLoadingConfirmation(loading, ORG, 'en', undefined, { checks: engine, fetch: fetchFonts, rasterize: fakeRasterize, port: fake, save: vi.fn(), now: new Date('2026-03-05T00:00:00Z') }),
    ).rejects.toThrow(PHOTO_UNAVAILABLE);
    expect(requests).toEqual([]);
  });

  it('writes a note with Chinese characters in the CJK face', async () => {
    const rev = revision(1);
    const journal = events(rev.plan, ['loaded'], [{ note: '箱子受损' }]);
    const { pages, text } = await confirmation(state(rev, journal), port(journal).fake);
    expect(text).toContain('箱子受损');
    expect([...pages[0]!.fonts].some((font) => /CJK|Chinese|Noto|WenQuanYi|Droid/i.test(font))).toBe(true);
  });
});
