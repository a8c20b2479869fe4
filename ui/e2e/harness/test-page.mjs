// Test pages built from the interface's own modules into a temporary folder
// and served from it locally, every answer under the given security policy.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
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

// Builds the page whose index.html lies in `root` into `dist`; `options` may
// carry `alias` (module aliases), `worker` and `build` (Vite's own options).
export function buildTestPage(root, dist, { alias, worker, build: options } = {}) {
  return build({
    configFile: false,
    root,
    logLevel: 'warn',
    plugins: [react()],
    ...(alias ? { resolve: { alias } } : {}),
    ...(worker ? { worker } : {}),
    build: { outDir: dist, emptyOutDir: true, target: 'es2022', modulePreload: { polyfill: false }, ...options },
  });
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
