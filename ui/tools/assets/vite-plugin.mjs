// Adds the bundled fonts, licence texts and manuals to the production build
// under their fixed paths (/fonts/..., /licenses/..., /manuals/...).
import fs from 'node:fs';
import { buildBundledFiles } from './build.mjs';

export function bundledFiles() {
  /** @type {{fileName: string, source: string}[]} */
  let files = [];
  return {
    name: 'quillabrandt-bundled-files',
    apply: 'build',
    async buildStart() {
      files = await buildBundledFiles();
    },
    generateBundle() {
      for (const { fileName, source } of files) {
        this.emitFile({ type: 'asset', fileName, source: fs.readFileSync(source) });
      }
    },
  };
}
