// The one application-wide place that shows the imported-key question. The
// workspace codec asks through it when an encrypted file carries an AI key;
// with nobody to ask, the answer is "nothing" and the file stays closed.
export type ImportedKeyChoice = 'session' | 'vault' | 'discard';

export interface ImportedKeyRequest {
  fileName?: string | null | undefined;
}

export type ImportedKeyChooser = (request: ImportedKeyRequest) => Promise<ImportedKeyChoice | null>;

let chooser: ImportedKeyChooser | null = null;

export function setImportedKeyChooser(next: ImportedKeyChooser | null): void {
  chooser = next;
}

export function requestImportedKeyChoice(request: ImportedKeyRequest = {}): Promise<ImportedKeyChoice | null> {
  return chooser ? chooser(request) : Promise.resolve(null);
}

/**
 * The open question behind the dialog: a new request answers the open one
 * with nothing and takes its place; closing answers it with nothing too.
 */
export class KeyChoiceQueue {
  private open: { request: ImportedKeyRequest; resolve: (choice: ImportedKeyChoice | null) => void } | null = null;

  constructor(private readonly onChange: (request: ImportedKeyRequest | null) => void) {}

  readonly ask: ImportedKeyChooser = (request) =>
    new Promise((resolve) => {
      this.open?.resolve(null);
      this.open = { request, resolve };
      this.onChange(request);
    });

  choose(choice: ImportedKeyChoice | null): void {
    const open = this.open;
    if (!open) return;
    this.open = null;
    this.onChange(null);
    open.resolve(choice);
  }

  close(): void {
    const open = this.open;
    this.open = null;
    open?.resolve(null);
  }
}
