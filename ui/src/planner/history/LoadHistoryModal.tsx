// The history dialog: the active project's versions newest first, a preview
// of the selected one, and its restore and anchor. It only shows and asks;
// the planner side writes (restore.ts).
import { useState, type ReactNode } from 'react';
import type { HistoryEntry, LayoutHistory, Plan, Project } from '../../engine';
import { translate, useLocale } from '../../i18n';
import { Modal } from '../../shell';
import { HISTORY_TEXTS as T } from './messages';
import './history.css';

/** Entries shown at first, and how many more each "Show earlier" adds. */
export const FIRST_SHOWN = 5;
export const SHOWN_STEP = 10;

export interface LoadHistoryModalProps {
  readonly history: LayoutHistory | undefined;
  /** Editing is blocked or a save or run is in flight: restore and anchor wait. */
  readonly disabled: boolean;
  /** The workspace is kept in a file through the host's dialogs, not in the browser. */
  readonly nativeFileDialogs: boolean;
  readonly onRestore: (entry: HistoryEntry) => void;
  readonly onAnchor: (entryId: string) => void;
  readonly onClose: () => void;
  /** The drawing of one version; rendered afresh for each selected entry. */
  readonly renderPreview: (project: Project, plan: Plan | undefined) => ReactNode;
  /** The quality figures of the selected version's plan. */
  readonly renderQuality: (project: Project, plan: Plan) => ReactNode;
}

/** The entries listed when `shown` are asked for, newest first, and how many stay hidden. */
export function historyListing(entries: readonly HistoryEntry[], shown: number): { readonly listed: readonly HistoryEntry[]; readonly hidden: number } {
  const listed = entries.slice(Math.max(0, entries.length - shown)).reverse();
  return { listed, hidden: entries.length - listed.length };
}

/** A stored time as a local date and time in the interface language. */
function localTime(iso: string, locale: string): string {
  const time = new Date(iso);
  if (Number.isNaN(time.getTime())) return iso;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'short', timeStyle: 'short' }).format(time);
}

export function LoadHistoryModal(props: LoadHistoryModalProps) {
  const { history, disabled, onRestore, onAnchor, onClose } = props;
  const locale = useLocale();
  const entries = history?.entries ?? [];
  const [selectedId, setSelectedId] = useState(history?.currentId);
  const [shown, setShown] = useState(FIRST_SHOWN);
  const selected = entries.find((entry) => entry.id === selectedId) ?? entries.at(-1);
  const anchor = history?.anchorId === undefined ? undefined : entries.find((entry) => entry.id === history.anchorId);
  const { listed, hidden } = historyListing(entries, shown);
  return (
    <Modal title={translate(T.title)} onClose={onClose} wide>
      <div className="history-dialog" data-testid="history-dialog">
        <p className="history-dialog__intro">{translate(T.intro)}</p>
        {anchor ? (
          <button type="button" className="planner-button" data-testid="history-anchor" onClick={() => setSelectedId(anchor.id)}>
            {translate(T.anchorButton, { p0: anchor.number })}
          </button>
        ) : null}
        {entries.length === 0 ? (
          <p className="history-dialog__empty">{translate(T.empty)}</p>
        ) : (
          <div className="history-dialog__body">
            <div className="history-dialog__list">
              <ul>
                {listed.map((entry) => (
                  <li key={entry.id}>
                    <button
                      type="button"
                      className="history-entry"
                      data-testid="history-entry"
                      data-number={entry.number}
                      aria-pressed={entry === selected}
                      onClick={() => setSelectedId(entry.id)}
                    >
                      <span className="history-entry__title">
                        {translate(T.version, { p0: entry.number })} · {translate(entry.reason)}
                      </span>
                      <span className="history-entry__meta">
                        {localTime(entry.createdAt, locale)} ·{' '}
                        {entry.plan ? translate(T.units, { p0: entry.plan.placements.length }) : translate(T.originalData)}
                      </span>
                      {entry.id === history?.currentId ? (
                        <span className="history-entry__tag" data-tag="current">{translate(T.current)}</span>
                      ) : entry.id === history?.anchorId ? (
                        <span className="history-entry__tag" data-tag="anchor">{translate(T.anchor)}</span>
                      ) : null}
                    </button>
                  </li>
                ))}
              </ul>
              {hidden > 0 ? (
                <button type="button" className="planner-button" data-testid="history-more" onClick={() => setShown((n) => n + SHOWN_STEP)}>
                  {translate(T.showEarlier, { p0: hidden })}
                </button>
              ) : null}
            </div>
            {selected ? (
              // Keyed by entry: each version gets a fresh preview, with its own vehicle and view.
              <section key={selected.id} className="history-dialog__preview" data-testid="history-preview" data-number={selected.number}>
                <h3>{translate(T.preview, { p0: selected.number })}</h3>
                {props.renderPreview(selected.project, selected.plan)}
                {selected.plan ? props.renderQuality(selected.project, selected.plan) : null}
              </section>
            ) : null}
          </div>
        )}
        <p className="history-dialog__note">{translate(props.nativeFileDialogs ? T.noteDesktop : T.noteBrowser)}</p>
        {disabled ? (
          <p className="history-dialog__status" role="status">
            {translate(T.waiting)}
          </p>
        ) : null}
        <footer className="history-dialog__footer">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate(T.close)}
          </button>
          {selected?.plan ? (
            <button type="button" className="planner-button" data-testid="history-make-anchor" disabled={disabled} onClick={() => onAnchor(selected.id)}>
              {translate(T.makeAnchor)}
            </button>
          ) : null}
          {selected && selected.id !== history?.currentId ? (
            <button
              type="button"
              className="planner-button planner-button--primary"
              data-testid="history-restore"
              disabled={disabled}
              onClick={() => onRestore(selected)}
            >
              {translate(T.restore, { p0: selected.number })}
            </button>
          ) : null}
        </footer>
      </div>
    </Modal>
  );
}
