// The proposal run: one new personal-AI worker per run, which turns the
// model's actions into a complete, verified plan; never kept past its answer.
import type { AiApplyResult } from '../../engine';
import { msg } from '../../i18n';
import { AI_ERROR, type AiReply, type AiRequest, type AiWorkerHandle } from '../../workers';

export const PROPOSAL_CANCELLED = msg('Расчёт предложения отменён.');
export const PROPOSAL_TOO_LONG = msg('Поиск занял слишком много времени. Текущий план сохранён. Уточните группу грузов.');
export const PROPOSAL_TIMEOUT_MS = 45_000;

export interface ProposalRunPorts {
  readonly createWorker: () => AiWorkerHandle;
  readonly module: () => Promise<WebAssembly.Module>;
  readonly timeoutMs?: number | undefined;
}

export async function runProposal(ports: ProposalRunPorts, request: AiRequest, signal?: AbortSignal): Promise<AiApplyResult> {
  if (signal?.aborted) throw new Error(PROPOSAL_CANCELLED);
  const module = await ports.module();
  if (signal?.aborted) throw new Error(PROPOSAL_CANCELLED);
  const worker = ports.createWorker();
  return new Promise<AiApplyResult>((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const finish = (outcome: () => void) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      outcome();
    };
    const onAbort = () => finish(() => reject(new Error(PROPOSAL_CANCELLED)));
    signal?.addEventListener('abort', onAbort, { once: true });
    timer = setTimeout(() => finish(() => reject(new Error(PROPOSAL_TOO_LONG))), ports.timeoutMs ?? PROPOSAL_TIMEOUT_MS);
    worker.onmessage = (event: MessageEvent<AiReply>) => {
      const reply: unknown = event.data;
      finish(() => {
        if (typeof reply === 'object' && reply !== null && 'result' in reply && typeof reply.result === 'object' && reply.result !== null) {
          resolve(reply.result as AiApplyResult);
        } else if (typeof reply === 'object' && reply !== null && 'error' in reply && typeof reply.error === 'string' && reply.error !== '') {
          reject(new Error(reply.error));
        } else reject(new Error(AI_ERROR));
      });
    };
    worker.onerror = () => finish(() => reject(new Error(AI_ERROR)));
    try {
      worker.postMessage({ module, request });
    } catch {
      finish(() => reject(new Error(AI_ERROR)));
    }
  });
}
