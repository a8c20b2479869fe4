// What the start-up needs besides the entry, and when it is asked for. The
// app scheme hands files over in small pieces, one after another, so files
// asked for together arrive together: the page asks for the entry alone,
// with its style sheets and the bridge's transport (src/bridge/bridge.ts, a
// few kilobytes, the handshake's first step), and the entry's first module
// (src/start-engine.ts) asks for the planner's chunk (src/desktop-root.ts),
// named here in an inert meta tag, and the engine's WebAssembly the moment it
// runs, while the entry is still being evaluated.
const APP_MODULE = /[/\\]src[/\\]desktop-root\.tsx?$/;
const BRIDGE_MODULE = /[/\\]src[/\\]bridge[/\\]bridge\.ts$/;
export const START_MODULE_META = 'quillabrandt-start-module';

export function preloadRoot() {
  return {
    name: 'quillabrandt-preload-root',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const items = Object.values(context.bundle ?? {});
        const chunkOf = (pattern) =>
          items.find((item) => item.type === 'chunk' && item.facadeModuleId && pattern.test(item.facadeModuleId));
        const app = chunkOf(APP_MODULE);
        const bridge = chunkOf(BRIDGE_MODULE);
        const tag = (name, attrs) => ({ tag: name, attrs, injectTo: 'head' });
        return [
          ...(bridge ? [tag('link', { crossorigin: true, rel: 'modulepreload', href: `/${bridge.fileName}` })] : []),
          ...[app, bridge]
            .flatMap((chunk) => [...(chunk?.viteMetadata?.importedCss ?? [])])
            .map((file) => tag('link', { crossorigin: true, rel: 'stylesheet', href: `/${file}` })),
          ...(app ? [tag('meta', { name: START_MODULE_META, content: `/${app.fileName}` })] : []),
        ];
      },
    },
  };
}
