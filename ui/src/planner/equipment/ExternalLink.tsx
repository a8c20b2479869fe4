// A link to an outside page. The program opens no windows of its own: an
// address on the allowed hosts goes to the system browser through the host,
// any other is shown as text to copy.
import { createContext, useContext, useState, type ReactNode } from 'react';
import { isAllowedExternalUrl, type FileActionOutcome } from '../../shell';
import { translate } from '../../i18n';

export type OpenExternal = (url: string) => Promise<FileActionOutcome>;

const Opener = createContext<OpenExternal | undefined>(undefined);

/** Hands the host's opener to the links below; without one every address is copyable text. */
export function ExternalLinkOpener({ open, children }: { open: OpenExternal | undefined; children?: ReactNode }) {
  return <Opener.Provider value={open}>{children}</Opener.Provider>;
}

export function ExternalLink({ url, children }: { url: string; children: ReactNode }) {
  const open = useContext(Opener);
  const [copied, setCopied] = useState(false);
  if (url === '') return <span className="external-link">{children}</span>;
  if (open !== undefined && isAllowedExternalUrl(url)) {
    return (
      <a
        className="external-link"
        href={url}
        data-external="open"
        onClick={(event) => {
          event.preventDefault();
          void open(url);
        }}
      >
        {children}
      </a>
    );
  }
  return (
    <span className="external-link" data-external="text">
      <span>{children}</span>{' '}
      <code className="external-link__address">{url}</code>{' '}
      <button
        type="button"
        className="external-link__copy"
        onClick={() => {
          navigator.clipboard?.writeText(url).then(
            () => setCopied(true),
            () => setCopied(false),
          );
        }}
      >
        {copied ? translate('Ссылка скопирована') : translate('Копировать ссылку')}
      </button>
    </span>
  );
}
