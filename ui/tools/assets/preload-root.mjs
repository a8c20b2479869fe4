// The page asks, with the entry, for what the entry asks for the moment it
// runs: the planner's chunk (src/desktop-root.ts) with its style sheet, the
// bridge's transport (src/bridge/bridge.ts, the handshake's first step) and
// the engine's WebAssembly, so none of them waits for the entry to run first.
const START_MODULES = [/[/\\]src[/\\]desktop-root\.tsx?$/, /[/\\]src[/\\]bridge[/\\]bridge\.ts$/];
const ENGINE_BINARY = 'engine.wasm';

export function preloadRoot() {
  return {
    name: 'quillabrandt-preload-root',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const items = Object.values(context.bundle ?? {});
        const chunks = START_MODULES.map((pattern) =>
          items.find((item) => item.type === 'chunk' && item.facadeModuleId && pattern.test(item.facadeModuleId)),
        ).filter((chunk) => chunk !== undefined);
        const engine = items.find((item) => item.type === 'asset' && (item.names ?? []).includes(ENGINE_BINARY));
        const link = (attrs) => ({ tag: 'link', attrs: { crossorigin: true, ...attrs }, injectTo: 'head' });
        return [
          ...chunks.map((chunk) => link({ rel: 'modulepreload', href: `/${chunk.fileName}` })),
          ...chunks.flatMap((chunk) => [...(chunk.viteMetadata?.importedCss ?? [])]).map((file) => link({ rel: 'stylesheet', href: `/${file}` })),
          // Fetched as the engine's loader fetches it (same origin, no credentials mode of its own), so it is taken from here.
          ...(engine ? [link({ rel: 'preload', as: 'fetch', type: 'application/wasm', href: `/${engine.fileName}` })] : []),
        ];
      },
    },
  };
}
