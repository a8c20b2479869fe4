// The cargo catalogue: the workspace's reusable cargo, one tile per item,
// with adding a copy to the active project and deleting; the project's rows
// are saved into it from the heading.
import { PackagePlus, Save, Trash2 } from 'lucide-react';
import type { CargoItem } from '../../engine';
import { msg, translate } from '../../i18n';
import { useMeasurements } from '../../units';
import type { CatalogIdentity } from '../../workspace';
import { activeProjectOf } from '../state';
import { usePlanner } from '../context';
import { addCatalogItemToProject, deleteCatalogItem, fillCatalogFromProject, saveProjectCargo } from './actions';
import { PageHeading } from './PageHeading';
import type { PagePorts } from './ports';

/** The item's product codes as scheme in upper case and value, joined by " · "; empty without codes. */
export function codesText(identity: CatalogIdentity | undefined): string {
  return (identity?.codes ?? []).map((code) => `${code.scheme.toUpperCase()} ${code.value}`).join(' · ');
}

function CatalogTile({ item, identity, ports }: { item: CargoItem; identity: CatalogIdentity | undefined; ports: PagePorts }) {
  const m = useMeasurements();
  const codes = codesText(identity);
  const weight = item.weight === null ? translate('Вес не указан') : m.text(msg('{p0} кг за место'), { p0: m.n(item.weight, 'mass', 2) });
  return (
    <li className="pages-card catalog-tile" data-testid="catalog-item" data-item={item.id}>
      <span
        className={item.shape === 'cylinder' ? 'catalog-tile__mark catalog-tile__mark--round' : 'catalog-tile__mark'}
        style={{ background: item.color }}
        aria-hidden="true"
      />
      <h3 className="catalog-tile__name">{item.name}</h3>
      <p className="catalog-tile__size">{`${m.n(item.length)} × ${m.n(item.width)} × ${m.n(item.height)} ${m.u()}`}</p>
      <p className="catalog-tile__rules">
        {weight}
        {' · '}
        {translate(item.stackable ? msg('Штабелируется') : msg('Нельзя ставить сверху'))}
      </p>
      {codes !== '' ? (
        <p className="catalog-tile__codes" translate="no">
          {codes}
        </p>
      ) : null}
      <div className="catalog-tile__actions">
        <button type="button" className="planner-button" disabled={ports.blocked} onClick={() => void addCatalogItemToProject(ports.write, item.id)}>
          <PackagePlus size={14} aria-hidden="true" />
          {translate('В проект')}
        </button>
        <button
          type="button"
          className="planner-icon-button"
          aria-label={translate('Удалить из каталога {p0}', { p0: item.name })}
          disabled={ports.blocked}
          onClick={() => void deleteCatalogItem(ports.write, item.id)}
        >
          <Trash2 size={16} aria-hidden="true" />
        </button>
      </div>
    </li>
  );
}

export function CatalogPage({ ports }: { ports: PagePorts }) {
  const catalog = usePlanner((state) => state.workspace.catalog);
  const identities = usePlanner((state) => state.workspace.catalogIdentity);
  const hasRows = usePlanner((state) => activeProjectOf(state.workspace).cargo.length > 0);
  const cannotSave = ports.blocked || !hasRows;
  return (
    <section className="planner-page pages-page" data-page="catalog" data-testid="catalog-page">
      <PageHeading
        eyebrow={msg('НЕ ВВОДИТЕ ОДНО И ТО ЖЕ ДВАЖДЫ')}
        title={msg('Каталог грузов')}
        description={msg('Сохраняйте типовые грузы и добавляйте их в новые загрузки.')}
        actions={
          <button type="button" className="planner-button planner-button--primary" disabled={cannotSave} onClick={() => void saveProjectCargo(ports.write)}>
            <Save size={14} aria-hidden="true" />
            {translate('Сохранить груз проекта')}
          </button>
        }
      />
      {catalog.length === 0 ? (
        <div className="pages-card pages-empty" data-testid="catalog-empty">
          <h3>{translate('Ваши типовые грузы')}</h3>
          <p>{translate('Добавьте груз в планировщике и сохраните его здесь.')}</p>
          <p>{translate('Размеры и правила размещения будут под рукой.')}</p>
          <button type="button" className="planner-button planner-button--primary" disabled={cannotSave} onClick={() => void fillCatalogFromProject(ports.write)}>
            {translate('Сохранить груз текущего проекта')}
          </button>
        </div>
      ) : (
        <ul className="pages-grid">
          {catalog.map((item) => (
            <CatalogTile key={item.id} item={item} identity={identities?.[item.id]} ports={ports} />
          ))}
        </ul>
      )}
    </section>
  );
}
