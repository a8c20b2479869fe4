// Test pages built from the interface's own modules into a temporary folder
// and served from it locally, every answer under the given security policy.
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import react from '@vitejs/plugin-react';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Scripts and styles only from the page's own origin, as in the host.
export const PAGE_POLICY = "default-src 'self'; script-src 'self'; style-src 'self'";
// The same with the image sources the interface's own policy allows.
export const IMAGE_PAGE_POLICY = `${PAGE_POLICY}; img-src 'self' data: blob:`;

const HERE = path.dirname(fileURLToPath(import.meta.url));
// Every harness page: a folder `<name>-harness` with an index.html beside the suites.
export const PAGES_ROOT = path.dirname(HERE);
// Set by the test run to a folder that holds every page, built once.
const PREBUILT = process.env.QB_TEST_PAGES;

export function harnessPageNames() {
  return readdirSync(PAGES_ROOT)
    .filter((name) => name.endsWith('-harness') && existsSync(path.join(PAGES_ROOT, name, 'index.html')))
    .sort();
}

// Builds the named harness pages into `dist` with one Vite run, one entry point
// each: dist/<name>/index.html, the shared files under dist/assets and Vite's
// manifest, from which a page's own files are read back. `alias`, `worker` and
// `build` are Vite's own options.
export function buildTestPages(names, dist, { alias, worker = { format: 'es' }, build: options } = {}) {
  const input = Object.fromEntries(names.map((name) => [name, path.join(PAGES_ROOT, name, 'index.html')]));
  return build({
    configFile: false,
    root: PAGES_ROOT,
    logLevel: 'warn',
    plugins: [react()],
    ...(alias ? { resolve: { alias } } : {}),
    worker,
    build: {
      outDir: dist,
      emptyOutDir: true,
      target: 'es2022',
      modulePreload: { polyfill: false },
      // Files, never data: addresses, which the pages' policies may refuse.
      assetsInlineLimit: 0,
      chunkSizeWarningLimit: 4000,
      manifest: true,
      rollupOptions: { input },
      ...options,
    },
  });
}

function readManifest(pages) {
  return JSON.parse(readFileSync(path.join(pages, '.vite', 'manifest.json'), 'utf8'));
}

// The chunks the page `name` can load, shaped as Vite's build output:
// its entry first (the only one marked as an entry), then what it imports,
// statically or lazily.
function pageChunks(pages, name) {
  const manifest = readManifest(pages);
  const entryKey = `${name}/index.html`;
  const chunks = [];
  const seen = new Set();
  const visit = (key) => {
    if (seen.has(key) || !manifest[key]) return;
    seen.add(key);
    const item = manifest[key];
    const file = item.file;
    if (!file.endsWith('.js')) return;
    chunks.push({
      type: 'chunk',
      fileName: file,
      isEntry: key === entryKey,
      imports: (item.imports ?? []).map((k) => manifest[k]?.file).filter(Boolean),
      dynamicImports: (item.dynamicImports ?? []).map((k) => manifest[k]?.file).filter(Boolean),
      code: readFileSync(path.join(pages, file), 'utf8'),
    });
    for (const k of [...(item.imports ?? []), ...(item.dynamicImports ?? [])]) visit(k);
  };
  visit(entryKey);
  return chunks;
}

// Every file the page `name` loads, by the manifest: its chunks, styles and
// the files they name.
export function pageFiles(pages, name) {
  const manifest = readManifest(pages);
  const files = new Set();
  const seen = new Set();
  const visit = (key) => {
    if (seen.has(key) || !manifest[key]) return;
    seen.add(key);
    const item = manifest[key];
    if (!item.file.endsWith('.html')) files.add(item.file);
    for (const f of [...(item.css ?? []), ...(item.assets ?? [])]) files.add(f);
    for (const k of [...(item.imports ?? []), ...(item.dynamicImports ?? [])]) visit(k);
  };
  visit(`${name}/index.html`);
  return [...files];
}

// Puts the page `name` from the built `pages` into `dist` as a site of its
// own (index.html at the top). `only` copies just the files the manifest names
// for it (enough for a page without workers); otherwise all of dist/assets.
function placePage(pages, name, dist, only) {
  mkdirSync(dist, { recursive: true });
  copyFileSync(path.join(pages, name, 'index.html'), path.join(dist, 'index.html'));
  if (!only) {
    if (existsSync(path.join(pages, 'assets'))) cpSync(path.join(pages, 'assets'), path.join(dist, 'assets'), { recursive: true });
    return;
  }
  for (const file of pageFiles(pages, name)) {
    mkdirSync(path.dirname(path.join(dist, file)), { recursive: true });
    copyFileSync(path.join(pages, file), path.join(dist, file));
  }
}

// Places the page whose index.html lies in `root` into `dist`, from the
// run's shared build when there is one, otherwise from a build of that page
// alone. Answers the page's chunks in the shape of Vite's build output.
// `options` may carry `alias`, `worker` and `build` (for the page's own
// build) and `only` (copy just the files the page names).
export async function buildTestPage(root, dist, { only, ...options } = {}) {
  const name = path.basename(root);
  if (path.dirname(path.resolve(root)) !== PAGES_ROOT) throw new Error(`${root}: harness pages lie beside the suites`);
  let pages = PREBUILT && existsSync(path.join(PREBUILT, name, 'index.html')) ? PREBUILT : null;
  if (!pages) {
    pages = mkdtempSync(path.join(os.tmpdir(), 'qb-page-'));
    await buildTestPages([name], pages, options);
  }
  placePage(pages, name, dist, only);
  return { output: pageChunks(pages, name) };
}

// Serves the files below `root` on a free local port; a path outside it or
// naming no file answers 404.
export function serveStatic(root, policy = PAGE_POLICY) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://localhost');
    const file = path.join(root, url.pathname === '/' ? 'index.html' : path.normalize(url.pathname));
    if (!file.startsWith(root + path.sep)) return void response.writeHead(404).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return void response.writeHead(404).end();
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'content-security-policy': policy });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
