import { useEffect, useState } from 'react';
import { compileEngine, instantiateEngine, type EngineAnswer } from '../engine';

type Status = { state: 'loading' } | { state: 'ok'; version: string } | { state: 'failed'; message: string };

function describe(answer: EngineAnswer): Status {
  if (!answer.ok) return { state: 'failed', message: answer.error.message };
  const value = answer.value as { version?: unknown };
  return typeof value.version === 'string'
    ? { state: 'ok', version: value.version }
    : { state: 'failed', message: 'unexpected answer' };
}

function askWorker(module: WebAssembly.Module): Promise<Status> {
  return new Promise((resolve) => {
    const worker = new Worker(new URL('../workers/probe.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<{ ok: boolean; answer?: EngineAnswer; message?: string }>) => {
      worker.terminate();
      const data = event.data;
      resolve(data.ok && data.answer ? describe(data.answer) : { state: 'failed', message: data.message ?? 'failed' });
    };
    worker.onerror = (event) => {
      worker.terminate();
      resolve({ state: 'failed', message: event.message || 'worker failed' });
    };
    worker.postMessage({ module, op: 'engine.info', request: {} });
  });
}

function Line({ label, status, testId }: { label: string; status: Status; testId: string }) {
  const text =
    status.state === 'loading' ? 'loading' : status.state === 'ok' ? `ok ${status.version}` : `failed: ${status.message}`;
  return (
    <p>
      {label}: <span data-testid={testId} data-state={status.state}>{text}</span>
    </p>
  );
}

// Start-up check of the engine in the page and in a worker; the planner
// replaces this view.
export function EngineStatus() {
  const [page, setPage] = useState<Status>({ state: 'loading' });
  const [worker, setWorker] = useState<Status>({ state: 'loading' });
  useEffect(() => {
    const fail = (error: unknown) => ({ state: 'failed', message: error instanceof Error ? error.message : String(error) }) as const;
    compileEngine().then(
      async (module) => {
        instantiateEngine(module).then((engine) => setPage(describe(engine.call('engine.info'))), (e) => setPage(fail(e)));
        setWorker(await askWorker(module));
      },
      (error) => {
        setPage(fail(error));
        setWorker(fail(error));
      },
    );
  }, []);
  return (
    <main className="engine-status">
      <h1>Quillabrandt</h1>
      <Line label="Engine in page" status={page} testId="engine-page" />
      <Line label="Engine in worker" status={worker} testId="engine-worker" />
    </main>
  );
}
