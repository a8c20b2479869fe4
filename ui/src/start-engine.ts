// What the start-up needs besides the entry, asked for by the first module
// the entry evaluates (main.tsx imports it first): the page asked for the
// entry alone, because the app scheme hands files over in small pieces, one
// after another, and files asked for together arrive together. Now the
// planner's chunk, which the start-up evaluates one task after it began,
// and the engine's WebAssembly, whose compile runs beside that chunk, come
// while the entry is being evaluated. The start-up's own ask
// (loadPlanningEngine) gets the same compile, and reports a failure.
import { compileEngine } from './engine/binary';

declare global {
  interface ImportMetaEnv {
    /** The meta tag that names the planner's chunk (tools/assets/preload-root.mjs). */
    readonly QB_START_MODULE_META?: string;
  }
}

const metaName = import.meta.env.QB_START_MODULE_META;
if (metaName) {
  for (const meta of document.querySelectorAll<HTMLMetaElement>(`meta[name="${metaName}"]`)) {
    const link = document.createElement('link');
    link.rel = 'modulepreload';
    link.crossOrigin = '';
    link.href = meta.content;
    document.head.append(link);
  }
}

performance.mark('start:compiling');
compileEngine().then(
  () => performance.mark('start:compiled'),
  () => {},
);
