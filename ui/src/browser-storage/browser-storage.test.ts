import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserStorage } from './browser-storage';

describe('browserStorage', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('answers the page storage as it stands at the call', () => {
    const page = { getItem: () => 'x' } as unknown as Storage;
    vi.stubGlobal('localStorage', page);
    expect(browserStorage()).toBe(page);
  });

  it.each([
    ['a scope without storage (a worker)', () => vi.stubGlobal('localStorage', undefined)],
    [
      'an origin refused storage',
      () =>
        Object.defineProperty(globalThis, 'localStorage', {
          configurable: true,
          get: () => {
            throw new DOMException('refused', 'SecurityError');
          },
        }),
    ],
  ])('counts %s as none', (_name, arrange) => {
    const before = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
    try {
      arrange();
      expect(browserStorage()).toBeNull();
    } finally {
      if (before) Object.defineProperty(globalThis, 'localStorage', before);
      else delete (globalThis as { localStorage?: unknown }).localStorage;
    }
  });
});
