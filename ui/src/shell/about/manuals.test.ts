import { describe, expect, it } from 'vitest';
import type { FileActionOutcome } from '../host/outcomes';
import { translate } from '../../i18n';
import { supportedLocales } from '../../i18n/locales';
import { isAllowedExternalUrl } from '../host';
import { manualOrder, ManualRunner, onlineManualUrl, type ManualActionPorts, type ManualRunnerState } from './manuals';

describe('manual order and online editions', () => {
  it('puts the current language first, then the rest in list order', () => {
    expect(manualOrder('de').slice(0, 4)).toEqual(['de', 'en', 'ru', 'zh-CN']);
    expect(manualOrder('en')).toEqual([...supportedLocales]);
    expect(new Set(manualOrder('zh-CN')).size).toBe(12);
  });

  it('addresses each online edition on the maker’s site, inside the allow-list', () => {
    expect(onlineManualUrl('zh-CN')).toBe('https://quillabrandt.example/manuals/zh-CN.html');
    for (const locale of supportedLocales) expect(isAllowedExternalUrl(onlineManualUrl(locale))).toBe(true);
  });
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function rig(ports: Partial<ManualActionPorts>) {
  const states: ManualRunnerState[] = [];
  const calls: string[] = [];
  const runner = new ManualRunner(
    {
      saveManualPdf: (locale) => {
        calls.push(`save ${locale}`);
        return ports.saveManualPdf ? ports.saveManualPdf(locale) : Promise.resolve({ status: 'ok', delivery: 'durable' });
      },
      openExternal: (link) => {
        calls.push(`open ${link}`);
        return ports.openExternal ? ports.openExternal(link) : Promise.resolve({ status: 'ok', delivery: 'durable' });
      },
    },
    (state) => states.push(state),
  );
  return { runner, states, calls };
}

describe('ManualRunner', () => {
  it('ignores a second press while the first save runs', async () => {
    const first = deferred<FileActionOutcome>();
    const { runner, calls } = rig({ saveManualPdf: () => first.promise });
    const a = runner.run('savePdf', 'de');
    const b = runner.run('savePdf', 'fr');
    expect(runner.current.busyLocale).toBe('de');
    first.resolve({ status: 'ok', delivery: 'durable' });
    expect([await a, await b]).toEqual([true, false]);
    expect(calls).toEqual(['save de']);
    expect(runner.current.busyLocale).toBeNull();
    // Free again once the first has finished.
    await runner.run('savePdf', 'fr');
    expect(calls).toEqual(['save de', 'save fr']);
  });

  const text = (state: ManualRunnerState) => (state.notice ? [state.notice.tone, translate(state.notice.message)] : null);

  it.each<[string, 'savePdf' | 'openOnline', () => Promise<FileActionOutcome>, [string, string] | null]>([
    ['a saved manual', 'savePdf', () => Promise.resolve({ status: 'ok', delivery: 'durable' }), ['success', 'Guide saved.']],
    ['a cancelled save', 'savePdf', () => Promise.resolve({ status: 'cancelled' }), null],
    ['a missing manual', 'savePdf', () => Promise.resolve({ status: 'error', code: 'not_found' }), ['error', translate('Файл не найден. Возможно, он был перемещён или удалён.')]],
    ['a save that threw', 'savePdf', () => Promise.reject(new Error('x')), ['error', 'The operation did not complete. Your data was not changed.']],
    ['an opened online edition', 'openOnline', () => Promise.resolve({ status: 'ok', delivery: 'durable' }), null],
    ['a refused link', 'openOnline', () => Promise.resolve({ status: 'error', code: 'route_not_allowed' }), ['error', 'This action is not supported in the app.']],
  ])('%s', async (_, kind, action, expected) => {
    const { runner } = rig({ saveManualPdf: action, openExternal: action });
    await runner.run(kind, 'en');
    expect(text(runner.current)).toEqual(expected);
  });

  it('opens the online edition of the row’s language', async () => {
    const { runner, calls } = rig({});
    await runner.run('openOnline', 'uk');
    expect(calls).toEqual(['open https://quillabrandt.example/manuals/uk.html']);
  });
});
