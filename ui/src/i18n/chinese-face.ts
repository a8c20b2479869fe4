// Whether the interface's Chinese face is loaded. Outside Chinese the
// language switcher's Chinese word waits for it instead of asking for it:
// the face is 2.5 MB, and decoding it holds the page's thread during the start.

/** The face as the style sheet declares it, and a text it covers. */
export const CHINESE_FACE = { font: '1em "Noto Sans SC"', sample: '语言' } as const;

/** What the gate uses of the page's font set. */
interface Fonts {
  check(font: string, text: string): boolean;
  load(font: string, text: string): Promise<unknown>;
  addEventListener(type: 'loadingdone', listener: () => void): void;
  removeEventListener(type: 'loadingdone', listener: () => void): void;
}

export interface FaceGate {
  readonly loaded: () => boolean;
  readonly subscribe: (listener: () => void) => () => void;
  /** Loads the face (once); loaded also when loading fails, so what waits for it is shown with what the page has. */
  readonly load: () => void;
}

/** A gate on `fonts` (none: loaded), also opened when other text on the page loads the face. */
export function faceGate(fonts: Fonts | undefined, { font, sample }: { font: string; sample: string } = CHINESE_FACE): FaceGate {
  const listeners = new Set<() => void>();
  // Asked on first use, when the style sheet that declares the face is in place.
  let loaded: boolean | undefined;
  let asked = false;
  const open = () => {
    if (loaded === true) return;
    loaded = true;
    fonts?.removeEventListener('loadingdone', seen);
    for (const listener of listeners) listener();
  };
  function seen() {
    if (fonts?.check(font, sample)) open();
  }
  const isLoaded = () => {
    if (loaded === undefined) {
      loaded = fonts === undefined || fonts.check(font, sample);
      if (!loaded) fonts?.addEventListener('loadingdone', seen);
    }
    return loaded;
  };
  return {
    loaded: isLoaded,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    load: () => {
      if (isLoaded() || asked) return;
      asked = true;
      fonts?.load(font, sample).then(open, open);
    },
  };
}
