// A quiet check, kept in the page for the start-up checks, that the engine
// answers on the interface thread and in a worker under the page's policy.
import { useEffect, useState } from 'react';
import type { LoadedEngine } from '../engine';
import { whenIdle } from '../idle';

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

function Line({ status, testId }: { status: Status; testId: string }) {
  return (
    <span data-testid={testId} data-state={status.state}>
      {status.state === 'ok' ? `ok ${status.text}` : status.state}
    </span>
  );
}

/** `started`: the first screen is up; the worker's check waits for it and then for an idle moment, out of the start's way. */
export function EngineStatus({ loaded, started }: { loaded: LoadedEngine; started: boolean }) {
  const [worker, setWorker] = useState<Status>({ state: 'loading' });
  // Once up, the first screen counts as shown for good: the check is not asked again when the session is busy.
  const [due, setDue] = useState(started);
  if (started && !due) setDue(true);
  useEffect(() => {
    if (!due) return undefined;
    let live = true;
    const cancel = whenIdle(() =>
      void askWorker(loaded.module).then((status) => {
        if (live) setWorker(status);
      }),
    );
    return () => {
      live = false;
      cancel();
    };
  }, [loaded, due]);
  const page: Status = { state: 'ok', text: `units ${loaded.engine.planningLimits().maxProjectUnits}` };
  return (
    <p className="planner-quiet">
      <Line status={page} testId="engine-page" /> · <Line status={worker} testId="engine-worker" />
    </p>
  );
}
