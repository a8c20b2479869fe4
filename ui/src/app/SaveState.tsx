// The save-state indicator of the top bar: whether the automatic copy holds
// the latest state. Hidden on a first run, when there is nothing to keep yet.
import { HardDrive, Lock, LoaderCircle, TriangleAlert } from 'lucide-react';
import { useEffect } from 'react';
import { whenIdle } from '../idle';
import { msg, translate, useLocale } from '../i18n';
import type { WorkspaceSession } from '../workspace';
import { usePlanner } from '../planner';

export type SaveStateKind = 'unsaved' | 'encrypted' | 'device' | 'updating';

export function saveStateKind(storageError: string | null, session: Pick<WorkspaceSession, 'recoveryStatus'>, protectedCopy: boolean): SaveStateKind {
  if (storageError !== null || session.recoveryStatus === 'error') return 'unsaved';
  if (session.recoveryStatus === 'saved') return protectedCopy ? 'encrypted' : 'device';
  return 'updating';
}

const LABELS: Record<SaveStateKind, string> = {
  unsaved: msg('Не сохранено'),
  encrypted: msg('Зашифрованная автокопия'),
  device: msg('На этом устройстве'),
  updating: msg('Обновление автокопии…'),
};
const KINDS = Object.keys(LABELS) as SaveStateKind[];

// One format per language: making one is costly in some JavaScript engines,
// and the indicator renders at every step of a write.
const timeFormats = new Map<string, Intl.DateTimeFormat>();

/** Hour and minute with two digits each, in the interface's locale. */
export function savedTimeText(time: number | null, locale: string): string {
  if (time === null) return '';
  let format = timeFormats.get(locale);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
    timeFormats.set(locale, format);
  }
  return format.format(time);
}

export function SaveState({ session }: { session: WorkspaceSession }) {
  const locale = useLocale();
  const storageError = usePlanner((state) => state.storageError);
  const protectedCopy = usePlanner((state) => state.protected);
  const lastSavedAt = usePlanner((state) => state.lastSavedAt);
  const hidden = session.bootstrap === 'absent';
  // Shown from the first write on: its format is made while the start screen
  // waits, not in the render that answers the click.
  useEffect(() => (hidden ? whenIdle(() => savedTimeText(0, locale)) : undefined), [hidden, locale]);
  if (hidden) return null;
  const kind = saveStateKind(storageError, session, protectedCopy);
  const time = savedTimeText(lastSavedAt, locale);
  const title =
    kind === 'unsaved'
      ? translate('Не сохранено')
      : kind === 'updating'
        ? translate('Обновление автокопии…')
        : `${translate('Автокопия на этом устройстве. Сохраните рабочую область в файл, чтобы перенести её.')} ${translate('Сохранено{p0}', {
            p0: time === '' ? '' : ` ${translate('в {p0}', { p0: time })}`,
          })}`;
  const Icon = kind === 'unsaved' ? TriangleAlert : kind === 'encrypted' ? Lock : kind === 'device' ? HardDrive : LoaderCircle;
  return (
    <span className={`planner-save-state planner-save-state--${kind}`} title={title} data-testid="save-state" data-state={kind}>
      <Icon size={14} aria-hidden="true" />
      {/* The labels share one cell, the widest setting the width: the buttons beside it stay put while a copy is written. */}
      <span className="planner-save-state__labels">
        {KINDS.map((each) => (
          <span key={each} className={each === kind ? undefined : 'planner-save-state__spare'} aria-hidden={each === kind ? undefined : true}>
            {translate(LABELS[each])}
          </span>
        ))}
      </span>
    </span>
  );
}
