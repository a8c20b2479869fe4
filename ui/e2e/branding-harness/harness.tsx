// Test page for branding.e2e.mjs: the logo reader and the company profile
// dialog, with hooks the test drives and state it reads back.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { translate } from '../../src/i18n';
import {
  BrandingSettingsModal,
  INVALID_BRANDING,
  pngDataUrlSize,
  readLogoFile,
  type BrandingProfile,
} from '../../src/shell/branding';
import { LOGO_BAD_SIZE, LOGO_PROCESSED_TOO_LARGE, LOGO_TOO_LARGE, LOGO_WRONG_TYPE } from '../../src/shell/branding/logo';

// Counts of object addresses and decodes, to show what ran before a refusal.
const counts = { created: 0, revoked: 0, decodes: 0 };
const createObjectURL = URL.createObjectURL.bind(URL);
const revokeObjectURL = URL.revokeObjectURL.bind(URL);
URL.createObjectURL = (object: Blob | MediaSource) => {
  counts.created += 1;
  return createObjectURL(object);
};
URL.revokeObjectURL = (address: string) => {
  counts.revoked += 1;
  revokeObjectURL(address);
};
const decode = HTMLImageElement.prototype.decode;
HTMLImageElement.prototype.decode = function (this: HTMLImageElement) {
  counts.decodes += 1;
  return decode.call(this);
};

type SaveAnswer = 'true' | 'false' | 'throw' | 'hold';
interface Held {
  file: File;
  release: () => void;
  /** Set once the released read has answered, whichever way. */
  settled: boolean;
}

const harness = {
  counts,
  keys: { INVALID_BRANDING, LOGO_BAD_SIZE, LOGO_PROCESSED_TOO_LARGE, LOGO_TOO_LARGE, LOGO_WRONG_TYPE },
  text: (key: string) => translate(key),
  pngDataUrlSize,
  /** Reads a logo; answers the data URL or the error's key. */
  async read(file: File): Promise<{ dataUrl?: string; error?: string }> {
    try {
      return { dataUrl: await readLogoFile(file) };
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
  },
  // Dialog controls.
  saveAnswer: 'true' as SaveAnswer,
  holdReads: false,
  held: [] as Held[],
  releaseSave: null as null | ((answer: boolean) => void),
  saves: [] as BrandingProfile[],
};
(window as unknown as { qb: typeof harness }).qb = harness;

function heldRead(file: File): Promise<string> {
  if (!harness.holdReads) return readLogoFile(file);
  let held: Held | undefined;
  return new Promise<void>((release) => {
    held = { file, release, settled: false };
    harness.held.push(held);
  })
    .then(() => readLogoFile(file))
    .finally(() => {
      if (held) held.settled = true;
    });
}

function save(profile: BrandingProfile): Promise<boolean> {
  harness.saves.push(profile);
  switch (harness.saveAnswer) {
    case 'true':
      return Promise.resolve(true);
    case 'false':
      return Promise.resolve(false);
    case 'throw':
      return Promise.reject(new Error(INVALID_BRANDING));
    case 'hold':
      return new Promise((resolve) => {
        harness.releaseSave = resolve;
      });
  }
}

function DialogCheck() {
  const [open, setOpen] = useState(false);
  const [closes, setCloses] = useState(0);
  const start: Partial<BrandingProfile> = { companyName: 'Acme', accentColor: '#123456' };
  return (
    <section>
      <button type="button" data-testid="opener" onClick={() => setOpen(true)}>
        Open
      </button>
      <output data-testid="closes">{closes}</output>
      {open && (
        <BrandingSettingsModal
          profile={start}
          onSave={save}
          readLogoFile={heldRead}
          onClose={() => {
            setCloses((n) => n + 1);
            setOpen(false);
          }}
        />
      )}
    </section>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <DialogCheck />
  </StrictMode>,
);
