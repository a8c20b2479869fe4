// The layout toolbar: the buttons features plug in by name, in the page's
// fixed order, then free content (view buttons), then the search note.
import type { ReactNode } from 'react';
import { translate } from '../../i18n';
import { usePlanner } from '../context';

/** The toolbar's named places, in the order they are shown. */
export const TOOLBAR_ORDER = ['findTransport', 'pallets', 'buildFromScratch', 'personalAi', 'loadHistory', 'improve'] as const;
export type ToolbarButton = (typeof TOOLBAR_ORDER)[number];
export type ToolbarButtons = Partial<Record<ToolbarButton, ReactNode>>;

export interface LayoutToolbarProps {
  readonly buttons?: ToolbarButtons | undefined;
  /** Content after the named buttons. */
  readonly extra?: ReactNode;
}

export function LayoutToolbar({ buttons, extra }: LayoutToolbarProps) {
  const searching = usePlanner((state) => state.run.improving || state.run.axleSearching);
  return (
    <div className="planner-toolbar-row">
      <div className="planner-toolbar" role="toolbar" aria-label={translate('Планировщик')}>
        {TOOLBAR_ORDER.map((id) => (buttons?.[id] === undefined ? null : <span key={id} className="planner-toolbar__item" data-slot={id}>{buttons[id]}</span>))}
        {extra}
      </div>
      {searching ? null : (
        <p className="planner-toolbar__note">{translate('Изменения сохраняются в истории этой загрузки. Найденное улучшение сначала будет показано для сравнения.')}</p>
      )}
    </div>
  );
}
