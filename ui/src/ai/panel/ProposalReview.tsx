// The review of a proposal beside the current plan: its change lines, three
// figures before and after, and the preview of the proposed plan.
import type { ComponentType } from 'react';
import type { LayoutQuality, Plan, Project } from '../../engine';
import { translate } from '../../i18n';
import { useMeasurements, type Measurements } from '../../units';
import { Modal } from '../../shell';
import type { DraftCandidate } from '../conversations';
import { PLAN_CHANGED } from './send-turn';

export interface ProposalReviewProps {
  readonly candidate: DraftCandidate;
  readonly current: { readonly project: Project; readonly plan: Plan | null };
  readonly outdated: boolean;
  readonly applyDisabled: boolean;
  readonly Preview?: ComponentType<{ project: Project; plan: Plan | null }> | undefined;
  readonly onContinue: () => void;
  readonly onDiscard: () => void;
  readonly onApply: () => void;
}

function centerHeight(quality: LayoutQuality, m: Measurements): string {
  if (quality.centerHeight === null || !Number.isFinite(quality.centerHeight)) return '—';
  return `${m.n(quality.centerHeight, 'length', 1)} ${m.u('length')}`;
}

export function ProposalReview({ candidate, outdated, applyDisabled, Preview, onContinue, onDiscard, onApply }: ProposalReviewProps) {
  const m = useMeasurements();
  const rows: [string, string, string][] = [
    [translate('Размещено'), String(candidate.before.placed), String(candidate.after.placed)],
    [translate('На верхних ярусах'), String(candidate.before.stacked), String(candidate.after.stacked)],
    [translate('Высота центра тяжести груза'), centerHeight(candidate.before, m), centerHeight(candidate.after, m)],
  ];
  return (
    <Modal title={translate('Предложение из диалога')} wide onClose={onContinue}>
      <div className="ai-review" data-testid="ai-review">
        <p>
          {translate(
            'Текущий план сохранён. «Применить» создаст новую версию в истории этой же загрузки. Допуск груза к перевозке оформляется отдельно.',
          )}
        </p>
        <ul className="ai-review__changes">
          {candidate.changes.map((line, index) => (
            <li key={index}>{translate(line)}</li>
          ))}
        </ul>
        <table className="ai-review__figures">
          <thead>
            <tr>
              <th scope="col">{translate('Показатель')}</th>
              <th scope="col">{translate('Сейчас')}</th>
              <th scope="col">{translate('Предложение')}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map(([label, before, after]) => (
              <tr key={label}>
                <th scope="row">{label}</th>
                <td>{before}</td>
                <td>{after}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {Preview ? (
          <div className="ai-review__preview">
            <Preview project={candidate.project} plan={candidate.plan} />
          </div>
        ) : null}
        {outdated ? (
          <p className="ai-panel__error" role="alert">
            {translate(PLAN_CHANGED)}
          </p>
        ) : null}
        <div className="ai-review__actions">
          <button type="button" onClick={onContinue}>
            {translate('Продолжить диалог')}
          </button>
          <button type="button" onClick={onDiscard}>
            {translate('Отменить предложение')}
          </button>
          <button type="button" className="ai-review__apply" disabled={applyDisabled} onClick={onApply}>
            {translate('Применить изменения')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
