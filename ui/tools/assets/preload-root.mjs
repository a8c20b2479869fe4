// The page asks, with the entry, for what the entry asks for the moment it
// runs: the planner's chunk (src/desktop-root.ts) with its style sheet, and
// the engine's WebAssembly, so none of them waits for the entry to run first.
const ROOT_MODULE = /[/\\]src[/\\]desktop-root\.tsx?$/;
const ENGINE_BINARY = 'engine.wasm';

export function preloadRoot() {
  return {
    name: 'quillabrandt-preload-root',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const items = Object.values(context.bundle ?? {});
        const root = items.find((item) => item.type === 'chunk' && item.facadeModuleId && ROOT_MODULE.test(item.facadeModuleId));
        const engine = items.find((item) => item.type === 'asset' && (item.names ?? []).includes(ENGINE_BINARY));
        const link = (attrs) => ({ tag: 'link', attrs: { crossorigin: true, ...attrs }, injectTo: 'head' });
        return [
          ...(root ? [link({ rel: 'modulepreload', href: `/${root.fileName}` })] : []),
          ...[...(root?.viteMetadata?.importedCss ?? [])].map((file) => link({ rel: 'stylesheet', href: `/${file}` })),
          // Fetched as the engine's loader fetches it (same origin, no credentials mode of its own), so it is taken from here.
          ...(engine ? [link({ rel: 'preload', as: 'fetch', type: 'application/wasm', href: `/${engine.fileName}` })] : []),
        ];
      },
    },
  };
}
