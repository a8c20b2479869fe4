import { beforeEach, describe, expect, it } from 'vitest';
import type { Locale, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { createReportDocument } from './document';
import { bundledFontFetch, readPdf } from './documents.fixture';
import { FONT_LOAD_FAILED } from './errors';
import { forgetReportFonts, needsCjkFont, REPORT_FONT_PATHS, type FontFetch } from './fonts';

beforeEach(() => forgetReportFonts());

describe('the CJK face', () => {
  it.each<[string, Project, Locale, string, boolean]>([
    ['an English project', project([box('a', 1)]), 'en', '', false],
    ['a Chinese document', project([box('a', 1)]), 'zh-CN', '', true],
    ['Chinese as the second language', project([box('a', 1)], { documentSecondaryLanguage: 'zh-CN' }), 'en', '', true],
    ['a Chinese cargo name in an English project', project([box('a', 1, 100, { name: '纸箱' })]), 'en', '', true],
    ['a compatibility ideograph', project([box('a', 1, 100, { name: '\uF900' })]), 'de', '', true],
    ['a radical at the range start', project([], { name: '\u2E80' }), 'de', '', true],
    ['kana outside the range end', project([], { name: 'カ'.replace('カ', '\uFB00') }), 'de', '', false],
    ['ideographs in the extra text only', project([]), 'fr', '{"companyName":"上海"}', true],
    ['Cyrillic and Polish letters', project([], { name: 'Łódź — Київ' }), 'pl', '', false],
  ])('%s', (_, subject, language, extra, cjk) => {
    expect(needsCjkFont(subject, language, extra)).toBe(cjk);
  });

  it('serves both faces in an English project with a Chinese cargo name, and draws what it lacks with ReportSans', async () => {
    const requests: string[] = [];
    const subject = project([box('a', 1, 100, { name: '纸箱' })]);
    const document = await createReportDocument(subject, 'en', '', { fetch: bundledFontFetch(requests) });
    const page = document.addPage();
    document.text(page, 'Carton 纸箱', 16, 30, { size: 10 });
    document.text(page, 'Heading 纸箱', 16, 40, { size: 10, bold: true });
    document.text(page, 'ą ł ї', 16, 50, { size: 10 });
    const [read] = await readPdf(await document.save());
    expect(read!.lines).toEqual(['Carton 纸箱', 'Heading 纸箱', 'ą ł ї']);
    const cjkFonts = [...read!.fonts].filter((name) => name.startsWith('NotoSans'));
    expect(cjkFonts).toHaveLength(1);
    // The Polish and Ukrainian letters are not in the cut CJK face.
    expect([...read!.fonts].filter((name) => name.startsWith('LiberationSans'))).toHaveLength(1);
    expect(requests).toContain(REPORT_FONT_PATHS.chinese);
  }, 120_000);

  it('uses Liberation Sans in both weights otherwise', async () => {
    const requests: string[] = [];
    const document = await createReportDocument(project([]), 'uk', '', { fetch: bundledFontFetch(requests) });
    const page = document.addPage();
    document.text(page, 'Київ', 16, 30, { size: 10 });
    document.text(page, 'Łódź', 16, 40, { size: 10, bold: true });
    const [read] = await readPdf(await document.save());
    expect([...read!.fonts].sort()).toEqual([expect.stringMatching(/^LiberationSans-\d/), expect.stringMatching(/^LiberationSans-Bold/)]);
    expect(requests.sort()).toEqual([REPORT_FONT_PATHS.bold, REPORT_FONT_PATHS.normal]);
  });
});

describe('font loading', () => {
  it('fetches a font once per path, and a failed fetch again for the next document', async () => {
    const requests: string[] = [];
    const good = bundledFontFetch(requests);
    let fail = true;
    const flaky: FontFetch = (path) => {
      if (fail && path === REPORT_FONT_PATHS.bold) return Promise.reject(new TypeError('offline'));
      return good(path);
    };
    await expect(createReportDocument(project([]), 'en', '', { fetch: flaky })).rejects.toThrow(FONT_LOAD_FAILED);
    fail = false;
    await createReportDocument(project([]), 'en', '', { fetch: flaky });
    await createReportDocument(project([]), 'en', '', { fetch: flaky });
    expect(requests.filter((p) => p === REPORT_FONT_PATHS.bold)).toHaveLength(1);
    expect(requests.filter((p) => p === REPORT_FONT_PATHS.normal)).toHaveLength(1);
  });

  it.each<[string, () => Promise<Response>]>([
    ['an empty file', async () => new Response(new Uint8Array(0))],
    ['a failed answer', async () => new Response('missing', { status: 404 })],
    ['a network failure', () => Promise.reject(new TypeError('offline'))],
  ])('refuses %s with the font message', async (_, answer) => {
    await expect(createReportDocument(project([]), 'en', '', { fetch: answer })).rejects.toMatchObject({ name: 'ReportError', key: FONT_LOAD_FAILED });
  });

  it('takes a host loader’s TrueType bytes, and serves the bold face with the CJK face', async () => {
    const fetchBytes = bundledFontFetch();
    const asked: string[] = [];
    const document = await createReportDocument(project([]), 'zh-CN', '', {
      fontLoader: async (path) => {
        asked.push(path);
        return new Uint8Array(await (await fetchBytes(path)).arrayBuffer());
      },
    });
    const page = document.addPage();
    document.text(page, '托盘', 16, 30, { size: 10, bold: true });
    const [read] = await readPdf(await document.save());
    expect(read!.lines).toEqual(['托盘']);
    expect([...read!.fonts]).toEqual([expect.stringMatching(/^NotoSans/)]);
    // The Latin faces are asked too, for the characters the CJK face lacks.
    expect(asked.sort()).toEqual([REPORT_FONT_PATHS.chinese, REPORT_FONT_PATHS.bold, REPORT_FONT_PATHS.normal].sort());
  }, 120_000);
});

describe('texts drawn again', () => {
  it('read back the same in each face, whichever face drew them first', async () => {
    const document = await createReportDocument(project([]), 'en', '', { fetch: bundledFontFetch() });
    const page = document.addPage();
    const lines = ['Step 1 · office', 'Step 1 · office', 'Closed end', 'Step 1 · office', 'Closed end'];
    lines.forEach((line, index) => document.text(page, line, 16, 30 + index * 10, { size: 10, bold: index % 2 === 1 }));
    const [read] = await readPdf(await document.save());
    expect(read!.lines).toEqual(lines);
    expect([...read!.fonts].filter((name) => name.startsWith('LiberationSans'))).toHaveLength(2);
  });
});
