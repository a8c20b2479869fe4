// Types of the Emscripten glue that engine/wasm/build.sh emits.
export interface EngineModuleOptions {
  wasmBinary?: Uint8Array;
  instantiateWasm?: (
    imports: WebAssembly.Imports,
    done: (instance: WebAssembly.Instance, module?: WebAssembly.Module) => void,
  ) => object;
}
export interface EngineModule {
  _qb_call(op: number, request: number): number;
  _qb_call_progress(op: number, request: number): number;
  onEngineProgress?: (count: number) => void;
  _qb_free(answer: number): void;
  _malloc(size: number): number;
  _free(pointer: number): void;
  UTF8ToString(pointer: number): string;
  stringToUTF8(text: string, pointer: number, maxBytes: number): number;
  lengthBytesUTF8(text: string): number;
}
export default function createEngineModule(options?: EngineModuleOptions): Promise<EngineModule>;
