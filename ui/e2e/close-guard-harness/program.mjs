// The real program with a test page in place of the product page: the main
// build's objects relinked with the page packed by the build's own packer.
// Only the small asset table is compiled, so this takes seconds, not a
// second host build.
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildTestPage } from '../harness/test-page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// `binaryPath` is the main build's program; `pageRoot` holds the test page's
// index.html; `pageOptions` go to the page's own build (an `alias`, say).
export async function harnessProgram(binaryPath, pageRoot, pageOptions = {}) {
  const binary = path.resolve(binaryPath);
  const buildDir = path.dirname(binary);
  const work = mkdtempSync(path.join(os.tmpdir(), 'qb-guard-host-'));
  const dist = path.join(work, 'dist');
  await buildTestPage(pageRoot, dist, { ...pageOptions, only: true });
  const assets = path.join(work, 'assets');
  execFileSync(path.join(buildDir, 'tools', 'asset_pack'), [dist, assets], { stdio: 'ignore' });
  const object = path.join(work, 'assets_index.o');
  execFileSync('c++', ['-std=c++20', '-O1', `-I${root}/native/src`, `-I${root}/native`, '-c', path.join(assets, 'assets_index.cpp'), '-o', object]);
  const link = execFileSync('ninja', ['-C', buildDir, '-t', 'commands', 'quillabrandt'], { encoding: 'utf8' }).trim().split('\n').at(-1) ?? '';
  const output = path.join(work, 'quillabrandt');
  const relinked = link.replace(' native/libqb_embedded_assets.a ', ` ${object} `).replace(' -o quillabrandt ', ` -o ${output} `);
  if (relinked === link || !relinked.includes(object) || !relinked.includes(output)) throw new Error(`unexpected link command: ${link}`);
  execFileSync('sh', ['-c', relinked], { cwd: buildDir, stdio: 'inherit' });
  return { program: output, work };
}

