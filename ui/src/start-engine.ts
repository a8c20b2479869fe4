// The engine's fetch and compile, begun by the first module the entry
// evaluates (main.tsx imports it first), ahead of react-dom, the catalogue
// and the start-up's schemas: by the time the start-up lets it through (the
// boot's task before the app's chunk) its response is in, and the compile
// runs beside that chunk instead of after the handshake. The start-up's own
// ask (loadPlanningEngine) gets the same compile, and reports a failure.
import { compileEngine } from './engine/binary';

performance.mark('start:compiling');
compileEngine().then(
  () => performance.mark('start:compiled'),
  () => {},
);
