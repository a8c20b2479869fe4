// The shell around the planner. The planner itself is a later feature: a
// placeholder stands in its place and shows that the engine is loaded, in
// the page and in a worker, under the page's policy.
import { Suspense, useEffect, useState } from 'react';
import type { LoadedEngine } from '../engine';
import { LanguageSwitcher, translate, useLocale } from '../i18n';
import { type ShellPorts, getNativePorts, type FileActionOutcome } from '../app';
import { dropLinkportFragment, isTeamStartLocation, LazyTeamWorkspace, TeamEntryButton } from '../team';
import { HostCloseGuard } from './close-guard';
import { ImportedKeyPrompt } from './imported-key';
import { ShellAbout, ShellHelp } from './about';

// Until the workspace session exists the workspace is always clean, so a
// save for leaving is never asked for.
const saveNothing = (): Promise<FileActionOutcome> => Promise.resolve({ status: 'error' });

// The root shows one page at a time. The team page is never recorded as the
// page to reopen, so it is entered only from a start location or a control.
type Page = 'planner' | 'team';

type Status = { state: 'loading' } | { state: 'ok'; text: string } | { state: 'failed' };

function askWorker(module: WebAssembly.Module): Promise<Status> {
  return new Promise((resolve) => {
    const worker = new Worker(new URL('../workers/probe.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<{ ok: boolean; answer?: { ok: boolean; value?: { version?: unknown } } }>) => {
      worker.terminate();
      const version = event.data.answer?.ok ? event.data.answer.value?.version : undefined;
      resolve(typeof version === 'string' ? { state: 'ok', text: version } : { state: 'failed' });
    };
    worker.onerror = () => {
      worker.terminate();
      resolve({ state: 'failed' });
    };
    worker.postMessage({ module, op: 'engine.info', request: {} });
  });
}

function StatusLine({ status, testId }: { status: Status; testId: string }) {
  const text = status.state === 'ok' ? `ok ${status.text}` : status.state;
  return (
    <span data-testid={testId} data-state={status.state}>
      {text}
    </span>
  );
}

function PlannerPlaceholder({ engine }: { engine: Promise<LoadedEngine> }) {
  const [page, setPage] = useState<Status>({ state: 'loading' });
  const [worker, setWorker] = useState<Status>({ state: 'loading' });
  useEffect(() => {
    let live = true;
    engine.then(
      async ({ module, engine: facade }) => {
        if (!live) return;
        setPage({ state: 'ok', text: `units ${facade.planningLimits().maxProjectUnits}` });
        const answer = await askWorker(module);
        if (live) setWorker(answer);
      },
      () => {
        if (!live) return;
        setPage({ state: 'failed' });
        setWorker({ state: 'failed' });
      },
    );
    return () => {
      live = false;
    };
  }, [engine]);
  const ready = page.state === 'ok';
  return (
    <section className="planner-placeholder" data-testid="planner" data-state={ready ? 'ready' : page.state}>
      <p>{ready ? translate('Планировщик готов') : translate('Планировщик загружается')}</p>
      <p className="planner-placeholder__engine">
        <StatusLine status={page} testId="engine-page" /> · <StatusLine status={worker} testId="engine-worker" />
      </p>
    </section>
  );
}

// Stands in for the workspace session, the first subscriber of documents
// opened from outside: it takes over the queue and lists what arrived.
function OpenedDocuments() {
  const [documents, setDocuments] = useState<{ name: string; ref: string }[]>([]);
  useEffect(() => {
    const ports = getNativePorts();
    if (!ports) return;
    return ports.subscribeFileOpened(({ descriptor }) =>
      setDocuments((known) => [...known, { name: descriptor.displayName, ref: descriptor.ref }]),
    );
  }, []);
  if (documents.length === 0) return null;
  return (
    <ul className="planner-placeholder__documents" data-testid="opened-documents">
      {documents.map(({ name, ref }, index) => (
        <li key={index} data-ref={ref}>
          {name}
        </li>
      ))}
    </ul>
  );
}

export function PlannerRoot({ shell, engine }: { shell: ShellPorts; engine: Promise<LoadedEngine> }) {
  useLocale();
  const closeBridge = getNativePorts()?.bridge ?? null;
  const [page, setPage] = useState<Page>(() => (isTeamStartLocation(window.location) ? 'team' : 'planner'));
  const enterTeam = () => {
    dropLinkportFragment();
    setPage('team');
  };
  return (
    <div className="app-shell" data-testid="app-shell" data-platform={shell.runtime.platform}>
      <header className="app-shell__bar">
        <span className="app-shell__brand">Quillabrandt</span>
        <span className="app-shell__version">{shell.app.version}</span>
        <LanguageSwitcher />
        <ShellAbout shell={shell} />
      </header>
      <main className="app-shell__main">
        {/* The planner stays mounted behind the team page, so leaving that page finds the workspace as it was. */}
        <div className="app-shell__page" data-testid="planner-page" hidden={page !== 'planner'}>
          <PlannerPlaceholder engine={engine} />
          <OpenedDocuments />
          <TeamEntryButton onEnter={enterTeam} />
          <ShellHelp shell={shell} />
        </div>
        {page === 'team' && (
          <Suspense fallback={<div className="team-loading">{translate('Открытие рабочей области…')}</div>}>
            <LazyTeamWorkspace onGuest={() => setPage('planner')} />
          </Suspense>
        )}
      </main>
      {shell.capabilities.hostClose && closeBridge && (
        <HostCloseGuard bridge={closeBridge} dirty={false} saveForLeave={saveNothing} fileName={null} />
      )}
      <ImportedKeyPrompt ai={shell.ai} />
    </div>
  );
}
