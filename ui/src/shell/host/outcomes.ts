import type { AppError } from '../../bridge';

export type FileActionOutcome =
  | { status: 'ok'; delivery: 'durable' }
  | { status: 'cancelled' }
  | { status: 'error'; code?: string };

export type DeliveryResult =
  | { status: 'saved'; displayName: string }
  | { status: 'cancelled' }
  | { status: 'error'; error: AppError };

const ok: FileActionOutcome = Object.freeze({ status: 'ok', delivery: 'durable' });

function errorOutcome(code: unknown): FileActionOutcome {
  return typeof code === 'string' ? { status: 'error', code } : { status: 'error' };
}

export function envelopeOutcome(envelope: unknown): FileActionOutcome {
  const value = (typeof envelope === 'object' && envelope !== null ? envelope : {}) as Record<string, unknown>;
  if (value.ok === true) return { ...ok };
  if (value.cancelled === true) return { status: 'cancelled' };
  const error = value.error as { code?: unknown } | undefined;
  return errorOutcome(error?.code);
}

export function deliveryOutcome(result: DeliveryResult): FileActionOutcome {
  if (result.status === 'saved') return { ...ok };
  if (result.status === 'cancelled') return { status: 'cancelled' };
  return errorOutcome(result.error.code);
}

export function resultOutcome(
  result: { status: 'saved' } | { status: 'cancelled' } | { status: 'error'; code?: string },
): FileActionOutcome {
  if (result.status === 'saved') return { ...ok };
  if (result.status === 'cancelled') return { status: 'cancelled' };
  return errorOutcome(result.code);
}
