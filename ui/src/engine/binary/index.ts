// The engine's WebAssembly binary, fetched and compiled once on the
// interface thread. A door of its own, so the program's entry can begin the
// compile before anything else of the engine area is evaluated.
export { compileEngine } from './compile';
