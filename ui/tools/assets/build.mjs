// Builds the files the interface bundles under fixed paths: the fonts with
// their licence texts, the PDF reader's licence text and the twelve user
// manuals. The results are cached
// (node_modules/.cache, never committed) and rebuilt only when their inputs
// change; the fonts take about half a minute, the manuals a second.
//
// Usage: node tools/assets/build.mjs [<output folder>]   (copies the files there)
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { projectVersion } from '../versions.mjs';
import { manualLocales, renderManual } from './manuals.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const uiRoot = path.resolve(here, '../..');
export const defaultCacheDir = path.join(uiRoot, 'node_modules/.cache/quillabrandt-bundled');

export const fontFiles = [
  'Manrope.ttf',
  'UIChinese.woff2',
  'ReportSans.ttf',
  'ReportSans-Bold.ttf',
  'ReportChinese.ttf',
  'LICENSE.txt',
  'Manrope-LICENSE.txt',
  'NotoSansSC-LICENSE.txt',
];
export const manualFile = (locale) => `Tessmorvelle-manual-${locale}.pdf`;
export const pdfReaderLicenceFile = 'pdf-reader.txt';

// The PDF reader (pdf.js) as the interface bundles it: the library, its
// standard fonts and its image decoders, each with its own licence text.
const pdfjsRoot = path.join(uiRoot, 'node_modules/pdfjs-dist');

// Debian's fonts whose changes must rebuild the cut fonts.
const fontSources = [
  '/usr/share/fonts/truetype/manrope/Manrope-Regular.ttf',
  '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf',
  '/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf',
  '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc',
];

function digest(parts) {
  const hash = createHash('sha256');
  for (const part of parts) hash.update(part).update('\0');
  return hash.digest('hex');
}

function sourceState(file) {
  try {
    const stat = fs.statSync(file);
    return `${file}:${stat.size}:${stat.mtimeMs}`;
  } catch {
    return `${file}:missing`;
  }
}

function upToDate(dir, stamp, files) {
  try {
    return fs.readFileSync(path.join(dir, '.stamp'), 'utf8') === stamp && files.every((f) => fs.existsSync(path.join(dir, f)));
  } catch {
    return false;
  }
}

function writeAtomically(file, bytes) {
  const temp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temp, bytes);
  fs.renameSync(temp, file);
}

// Debian's python3 carries fontTools; a python3 earlier on PATH may not.
function python() {
  for (const candidate of ['/usr/bin/python3', 'python3']) {
    try {
      execFileSync(candidate, ['-c', 'import fontTools.subset, brotli'], { stdio: 'ignore' });
      return candidate;
    } catch {
      // try the next
    }
  }
  throw new Error('bundled files: no python3 with fontTools and brotli; run tools/setup.sh');
}

function buildFonts(dir) {
  const script = path.join(here, 'fonts.py');
  const stamp = digest([fs.readFileSync(script), ...fontSources.map(sourceState)]);
  if (upToDate(dir, stamp, fontFiles)) return stamp;
  fs.mkdirSync(dir, { recursive: true });
  execFileSync(python(), [script, dir], { stdio: ['ignore', 'ignore', 'inherit'] });
  writeAtomically(path.join(dir, '.stamp'), stamp);
  return stamp;
}

function readLicence(file) {
  return fs.readFileSync(file, 'utf8').replace(/^\n+/, '').replace(/\s+$/, '') + '\n';
}

// The licence files shipped in one of pdf.js's folders, in a stable order.
function licencesIn(folder) {
  const dir = path.join(pdfjsRoot, folder);
  return fs
    .readdirSync(dir)
    .filter((name) => name.startsWith('LICENSE'))
    .sort()
    .map((name) => ({ name: `${folder}/${name}`, text: readLicence(path.join(dir, name)) }));
}

/**
 * The licence text of the PDF reader, composed from what the installed
 * pdfjs-dist ships, so that an update carries its texts along: the library's
 * copyright line and Apache licence, then the licences of its standard fonts
 * and of its image decoders.
 */
export function pdfReaderLicence() {
  const pkg = JSON.parse(fs.readFileSync(path.join(pdfjsRoot, 'package.json'), 'utf8'));
  // The copyright line lives only in the licence notice heading the build.
  const notice = fs.readFileSync(path.join(pdfjsRoot, 'legacy/build/pdf.mjs'), 'utf8').slice(0, 4096);
  const copyright = /@licstart[\s\S]*?^\s*\*\s*(Copyright .+?)\s*$[\s\S]*?@licend/m.exec(notice)?.[1];
  if (!copyright) throw new Error('PDF reader licence: no copyright line in pdfjs-dist/legacy/build/pdf.mjs');
  const parts = [...licencesIn('standard_fonts'), ...licencesIn('wasm')];
  if (!parts.some((p) => p.name.includes('FOXIT')) || !parts.some((p) => p.name.includes('LIBERATION'))) {
    throw new Error('PDF reader licence: pdfjs-dist/standard_fonts lacks its font licences');
  }
  const rule = '-'.repeat(72);
  return [
    `PDF reader bundled with Quillabrandt: pdf.js (${pkg.name} ${pkg.version}), ${pkg.license}`,
    '',
    copyright,
    '',
    readLicence(path.join(pdfjsRoot, 'LICENSE')),
    ...parts.flatMap(({ name, text }) => [rule, `pdf.js ${name}`, rule, '', text]),
  ].join('\n');
}

function buildLicences(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, pdfReaderLicenceFile);
  const text = pdfReaderLicence();
  if (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') !== text) writeAtomically(file, text);
}

async function buildManuals(dir, fontDir, fontStamp, version) {
  const contentFile = path.join(here, 'manual.json');
  const stamp = digest([
    fs.readFileSync(contentFile),
    fs.readFileSync(path.join(here, 'manuals.mjs')),
    fontStamp,
    version,
  ]);
  const files = manualLocales.map(manualFile);
  if (upToDate(dir, stamp, files)) return;
  fs.mkdirSync(dir, { recursive: true });
  const content = JSON.parse(fs.readFileSync(contentFile, 'utf8'));
  const fonts = {
    regular: fs.readFileSync(path.join(fontDir, 'ReportSans.ttf')),
    bold: fs.readFileSync(path.join(fontDir, 'ReportSans-Bold.ttf')),
    chinese: fs.readFileSync(path.join(fontDir, 'ReportChinese.ttf')),
  };
  for (const locale of manualLocales) {
    if (!content[locale]) throw new Error(`manual: no text for ${locale}`);
    writeAtomically(path.join(dir, manualFile(locale)), await renderManual(locale, content[locale], fonts, version));
  }
  writeAtomically(path.join(dir, '.stamp'), stamp);
}

/**
 * Brings the cache up to date and lists every bundled file: its path in the
 * built interface (no leading "/") and where it lies in the cache.
 * @returns {Promise<{fileName: string, source: string}[]>}
 */
export async function buildBundledFiles(cacheDir = defaultCacheDir) {
  const version = projectVersion();
  const fontDir = path.join(cacheDir, 'fonts');
  const manualDir = path.join(cacheDir, 'manuals');
  const licenceDir = path.join(cacheDir, 'licenses');
  const fontStamp = buildFonts(fontDir);
  buildLicences(licenceDir);
  await buildManuals(manualDir, fontDir, fontStamp, version);
  return [
    ...fontFiles.map((f) => ({ fileName: `fonts/${f}`, source: path.join(fontDir, f) })),
    { fileName: `licenses/${pdfReaderLicenceFile}`, source: path.join(licenceDir, pdfReaderLicenceFile) },
    ...manualLocales.map((l) => ({ fileName: `manuals/${manualFile(l)}`, source: path.join(manualDir, manualFile(l)) })),
  ];
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const files = await buildBundledFiles();
  const out = process.argv[2];
  if (out) {
    for (const { fileName, source } of files) {
      fs.mkdirSync(path.dirname(path.join(out, fileName)), { recursive: true });
      fs.copyFileSync(source, path.join(out, fileName));
    }
  }
  for (const { fileName } of files) console.log(fileName);
}
