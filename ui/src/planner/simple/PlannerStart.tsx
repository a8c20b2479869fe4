// The first-run screen and the project actions of the page: a new project,
// the training example, a table import or a workspace file.
import { FilePlus2, FolderOpen, GraduationCap, Sheet } from 'lucide-react';
import { translate } from '../../i18n';

export interface PlannerStartProps {
  readonly disabled: boolean;
  readonly onStartManual: () => void;
  readonly onImportTable: () => void;
  readonly onExample: () => void;
  readonly onOpenWorkspace: () => void;
}

export function PlannerStart({ disabled, onStartManual, onImportTable, onExample, onOpenWorkspace }: PlannerStartProps) {
  return (
    <div className="planner-start" data-testid="planner-start">
      <h2 className="planner-start__title">{translate('С чего начнём загрузку?')}</h2>
      <div className="planner-start__choices">
        <button type="button" className="planner-start__choice planner-start__choice--primary" data-testid="start-new" disabled={disabled} onClick={onStartManual}>
          <FilePlus2 size={20} aria-hidden="true" />
          <strong>{translate('Начать новый проект')}</strong>
        </button>
        <button type="button" className="planner-start__choice" data-testid="start-demo" disabled={disabled} onClick={onExample}>
          <GraduationCap size={20} aria-hidden="true" />
          <strong>{translate('Загрузить демо-данные')}</strong>
          <small>{translate('Учебный пример: 30 коробок в фургоне')}</small>
        </button>
        <button type="button" className="planner-start__choice" disabled={disabled} onClick={onImportTable}>
          <Sheet size={20} aria-hidden="true" />
          <strong>{translate('Загрузить Excel или CSV')}</strong>
        </button>
        <button type="button" className="planner-start__choice" onClick={onOpenWorkspace}>
          <FolderOpen size={20} aria-hidden="true" />
          <strong>{translate('Открыть рабочую область')}</strong>
        </button>
      </div>
    </div>
  );
}

export interface PlannerProjectActionsProps {
  readonly disabled: boolean;
  readonly onNew: () => void;
  readonly onDemo: () => void;
}

export function PlannerProjectActions({ disabled, onNew, onDemo }: PlannerProjectActionsProps) {
  return (
    <div className="planner-project-actions" data-testid="project-actions">
      <button type="button" className="planner-button" data-testid="action-new" disabled={disabled} onClick={onNew}>
        <FilePlus2 size={14} aria-hidden="true" />
        {translate('Начать новый проект')}
      </button>
      <button type="button" className="planner-button" data-testid="action-demo" disabled={disabled} onClick={onDemo}>
        <GraduationCap size={14} aria-hidden="true" />
        {translate('Загрузить демо-данные')}
      </button>
    </div>
  );
}
