import { describe, expect, it } from 'vitest';
import { deliveryOutcome, envelopeOutcome, resultOutcome } from './outcomes';

describe('file action outcomes', () => {
  it.each([
    [{ ok: true, value: null }, { status: 'ok', delivery: 'durable' }],
    [{ ok: false, cancelled: true }, { status: 'cancelled' }],
    [{ ok: false, error: { code: 'io_error', message: 'x' } }, { status: 'error', code: 'io_error' }],
    [null, { status: 'error' }],
  ])('envelope %j gives %j', (envelope, outcome) => {
    expect(envelopeOutcome(envelope)).toEqual(outcome);
  });

  it('maps delivery and session results', () => {
    expect(deliveryOutcome({ status: 'saved', displayName: 'a' })).toEqual({ status: 'ok', delivery: 'durable' });
    expect(deliveryOutcome({ status: 'cancelled' })).toEqual({ status: 'cancelled' });
    expect(deliveryOutcome({ status: 'error', error: { code: 'not_found' } })).toEqual({ status: 'error', code: 'not_found' });
    expect(resultOutcome({ status: 'saved' })).toEqual({ status: 'ok', delivery: 'durable' });
    expect(resultOutcome({ status: 'error', code: 'file_locked' })).toEqual({ status: 'error', code: 'file_locked' });
    expect(resultOutcome({ status: 'error' })).toEqual({ status: 'error' });
  });
});
