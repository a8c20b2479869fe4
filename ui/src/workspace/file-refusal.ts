// A refused import or export of a cargo table or project file. Its texts are
// source texts with their parameters filled in: the dialog shows each through
// `translate`, which recognises the rendering, one per line.
export class FileRefusal extends Error {
  readonly texts: readonly string[];

  constructor(texts: string | readonly string[], options?: { cause?: unknown }) {
    const list = typeof texts === 'string' ? [texts] : [...texts];
    super(list.join('\n'), options);
    this.name = 'FileRefusal';
    this.texts = list;
  }
}
