import { describe, expect, it } from 'vitest';
import { isDateTime } from '.';
import { nestsDeeperThan } from './values';

describe('isDateTime', () => {
  it.each([
    ['2026-01-01T00:00:00.000Z', true],
    ['2026-01-01T00:00:00Z', true],
    ['2026-01-01t23:59:59.123456789z', true],
    ['2024-02-29T12:00:00+02:30', true],
    ['2026-12-31T00:00:00-23:59', true],
    ['Jan 1 2026', false],
    ['2026-01-01', false],
    ['2026-01-01 00:00:00Z', false],
    ['2026-01-01T00:00:00', false],
    ['2025-02-29T00:00:00Z', false],
    ['2026-04-31T00:00:00Z', false],
    ['2026-13-01T00:00:00Z', false],
    ['2026-01-01T24:00:00Z', false],
    ['2026-01-01T00:60:00Z', false],
    ['2026-01-01T00:00:60Z', false],
    ['2026-01-01T00:00:00+24:00', false],
    ['2026-01-01T00:00:00.Z', false],
    ['+02026-01-01T00:00:00Z', false],
  ])('%s → %s', (text, ok) => {
    expect(isDateTime(text)).toBe(ok);
  });
});

describe('nestsDeeperThan', () => {
  const nested = (levels: number, open = '[', close = ']') => JSON.parse(`${open.repeat(levels)}${close.repeat(levels)}`);
  it.each([
    ['a number', 5, false],
    ['256 arrays', nested(256), false],
    ['257 arrays', nested(257), true],
    ['100,000 arrays', nested(100_000), true],
    ['257 objects and arrays', nested(129, '{"a":[', ']}'), true],
    ['siblings are not nested', JSON.parse(`[${'[[]],'.repeat(1000)}[]]`), false],
    ['a deep member among shallow ones', { a: 1, b: [[]], c: nested(256) }, true],
  ])('%s', (_, value, deeper) => {
    expect(nestsDeeperThan(value)).toBe(deeper);
  });
});
