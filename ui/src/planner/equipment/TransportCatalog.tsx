// The transport catalogue: search through the engine's matcher, categories,
// preset tiles, the custom tile and the reference panel of the chosen body.
import { useMemo, useState, type ReactNode } from 'react';
import { Truck, Container, PencilRuler } from 'lucide-react';
import type { Equipment, PlanningEngine, TransportCatalogEntry } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { useMeasurements } from '../../units';
import { equipmentDisplayName } from './display-name';
import { ExternalLink } from './ExternalLink';
import { QUICK_PRESETS, referenceStatus } from './vehicles';

type Category = 'all' | 'sea' | 'road' | 'custom';

const CATEGORIES: readonly [Category, string][] = [
  ['all', msg('Все виды')],
  ['sea', msg('Морские контейнеры')],
  ['road', msg('Автотранспорт')],
  ['custom', msg('Свой транспорт')],
];

const STATUS_TEXT = {
  modified: msg('Изменённые параметры'),
  reference: msg('Пример из спецификации'),
  typical: msg('Типовой ориентир'),
  custom: msg('Свои параметры'),
} as const;

export interface CatalogProps {
  readonly engine: PlanningEngine;
  readonly selected: Equipment;
  readonly disabled: boolean;
  readonly onSelect: (equipment: Equipment) => void;
  readonly onCustom: () => void;
}

function useDisplayName(engine: PlanningEngine) {
  const locale = useLocale();
  return useMemo(() => {
    const presets = engine.transportPresets();
    return (body: Equipment) => equipmentDisplayName(body, presets, locale);
  }, [engine, locale]);
}

interface TileProps {
  readonly body: Equipment;
  readonly name: string;
  readonly pressed: boolean;
  readonly disabled: boolean;
  readonly onSelect: () => void;
  readonly icon?: ReactNode;
  readonly code?: boolean;
}

function PresetTile({ body, name, pressed, disabled, onSelect, icon, code }: TileProps) {
  const { n, u } = useMeasurements();
  return (
    <button type="button" className="transport-tile" aria-pressed={pressed} disabled={disabled} onClick={onSelect} data-preset={body.preset}>
      {icon}
      <strong className="transport-tile__name">{name}</strong>
      {code ? <span className="transport-tile__code">{body.preset.toUpperCase()}</span> : null}
      <span className="transport-tile__sizes">
        {n(body.length, 'length', 3)} × {n(body.width, 'length', 3)} × {n(body.height, 'length', 3)} {u('length')}
      </span>
      <span className="transport-tile__payload">
        {translate('Грузоподъёмность')} {n(body.payload, 'mass', 1)} {u('mass')}
      </span>
    </button>
  );
}

function CustomTile({ disabled, pressed, onCustom }: { disabled: boolean; pressed: boolean; onCustom: () => void }) {
  return (
    <button type="button" className="transport-tile transport-tile--custom" aria-pressed={pressed} disabled={disabled} onClick={onCustom} data-preset="custom">
      <PencilRuler aria-hidden="true" size={18} />
      <strong className="transport-tile__name">{translate('Свой транспорт')}</strong>
      <span>{translate('Сохранить текущие размеры и настроить вручную')}</span>
    </button>
  );
}

export function TransportCatalog({ reference = true, ...props }: CatalogProps & { readonly reference?: boolean }) {
  const { engine, selected, disabled, onSelect, onCustom } = props;
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState<Category>('all');
  const displayName = useDisplayName(engine);
  const found = useMemo(
    () => (category === 'custom' ? [] : engine.searchTransportCatalog(query, category, displayName)),
    [engine, query, category, displayName],
  );
  const groups: [string, TransportCatalogEntry[]][] = [
    [msg('Морские контейнеры'), found.filter((entry) => entry.category !== 'road')],
    [msg('Автотранспорт'), found.filter((entry) => entry.category === 'road')],
  ];
  return (
    <section className="transport-catalog" aria-label={translate('Каталог транспорта')}>
      <label className="transport-catalog__search">
        <span>{translate('Поиск транспорта')}</span>
        <input type="search" value={query} placeholder={translate('Название или код, например 45HC')} onChange={(event) => setQuery(event.target.value)} />
      </label>
      <div className="transport-catalog__categories">
        {CATEGORIES.map(([id, label]) => (
          <button key={id} type="button" aria-pressed={category === id} onClick={() => setCategory(id)}>
            {translate(label)}
          </button>
        ))}
      </div>
      {category !== 'custom' ? (
        <>
          <p className="transport-catalog__count" role="status">
            {translate('Найдено пресетов: {p0}', { p0: found.length })}
          </p>
          {found.length === 0 ? <p className="transport-catalog__empty">{translate('Нет результатов. Измените поиск или настройте свой транспорт.')}</p> : null}
          {groups.map(([title, entries]) =>
            entries.length === 0 ? null : (
              <div key={title} className="transport-catalog__group">
                <h4>{translate(title)}</h4>
                <div className="transport-tiles">
                  {entries.map((entry) => (
                    <PresetTile
                      key={entry.equipment.preset}
                      body={entry.equipment}
                      name={displayName(entry.equipment)}
                      pressed={entry.equipment.preset === selected.preset}
                      disabled={disabled}
                      onSelect={() => onSelect(entry.equipment)}
                    />
                  ))}
                </div>
              </div>
            ),
          )}
        </>
      ) : null}
      {category === 'all' || category === 'custom' ? (
        <div className="transport-tiles">
          <CustomTile disabled={disabled} pressed={selected.preset === 'custom'} onCustom={onCustom} />
        </div>
      ) : null}
      {reference ? <ReferencePanel engine={engine} vehicle={selected} /> : null}
    </section>
  );
}

export function QuickTransportPresets(props: CatalogProps) {
  const { engine, selected, disabled, onSelect, onCustom } = props;
  const displayName = useDisplayName(engine);
  const bodies = useMemo(() => {
    const catalog = engine.transportCatalog().catalog;
    return QUICK_PRESETS.flatMap((id) => catalog.filter((entry) => entry.equipment.preset === id).map((entry) => entry.equipment));
  }, [engine]);
  return (
    <section className="transport-catalog" aria-label={translate('Транспорт')}>
      <div className="transport-tiles">
        {bodies.map((body) => (
          <PresetTile
            key={body.preset}
            body={body}
            name={displayName(body)}
            code
            icon={body.preset === 'van' || body.preset === 'truck' ? <Truck aria-hidden="true" size={18} /> : <Container aria-hidden="true" size={18} />}
            pressed={body.preset === selected.preset}
            disabled={disabled}
            onSelect={() => onSelect(body)}
          />
        ))}
        <CustomTile disabled={disabled} pressed={selected.preset === 'custom'} onCustom={onCustom} />
      </div>
      <ReferencePanel engine={engine} vehicle={selected} />
    </section>
  );
}

export function ReferencePanel({ engine, vehicle }: { engine: PlanningEngine; vehicle: Equipment }) {
  const displayName = useDisplayName(engine);
  const entry = engine.findCatalogPreset(vehicle.preset);
  const status = referenceStatus(vehicle, entry);
  return (
    <aside className="transport-reference" data-testid="transport-reference" data-status={status}>
      <h4>{translate('Выбранный транспорт')}</h4>
      <p className="transport-reference__name">{displayName(vehicle)}</p>
      <p className="transport-reference__status">{translate(STATUS_TEXT[status])}</p>
      {entry === undefined ? (
        <p>{translate('Проверьте внутренние размеры, дверной проём и грузоподъёмность фактической транспортной единицы.')}</p>
      ) : (
        <>
          <p>{translate(entry.note)}</p>
          {status === 'modified' ? <p>{translate('Текущие параметры отличаются от пресета. Источник описывает исходный пример.')}</p> : null}
          {entry.sourceIds.length > 0 ? (
            <ul className="transport-reference__sources">
              {entry.sourceIds.map((id) => {
                const source = engine.catalogSource(id);
                return source === undefined ? null : (
                  <li key={id}>
                    <ExternalLink url={source.url}>{source.title}</ExternalLink>
                  </li>
                );
              })}
            </ul>
          ) : null}
        </>
      )}
    </aside>
  );
}
