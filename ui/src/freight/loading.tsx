// The page's loading state, also the fallback while its code loads.
import { translate } from '../i18n';
import './freight.css';

export function LinkportLoading() {
  return (
    <div className="linkport-card linkport-loading" role="status" data-testid="linkport-loading">
      <span className="planner-spinner" aria-hidden="true" />
      {translate('Загрузка Linkport…')}
    </div>
  );
}
