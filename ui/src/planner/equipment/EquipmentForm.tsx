// The equipment tab's form. Its state is local: the vehicle list (one body per
// vehicle), the edit target and the error; the tab recreates it whenever the
// project's plan fingerprint changes, so it always starts from what is stored.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import type { Equipment, Project, PlanningEngine } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { useMeasurements } from '../../units';
import { AxleModelEditor } from './AxleModelEditor';
import { ContainerBalanceEditor } from './ContainerBalanceEditor';
import { equipmentDisplayName } from './display-name';
import { QuantityField } from './fields';
import { QuickTransportPresets, TransportCatalog } from './TransportCatalog';
import {
  applyToTarget,
  detailsStartOpen,
  MAX_VEHICLES,
  resizeContainers,
  savedEquipment,
  vehiclesDiffer,
  vehiclesOf,
  withAxles,
  withBalance,
  withCustomBody,
  withFloorPressure,
  withGap,
  withPreset,
  withSize,
  type EditTarget,
  type SizeField,
} from './vehicles';

const AXLE_KINDS = {
  semitrailer: msg('Полуприцеп'),
  rigid: msg('Одиночный грузовик'),
  trailer: msg('Прицеп с двумя опорами'),
} as const;

export type Presentation = 'full' | 'simple';

export interface EquipmentFormProps {
  readonly engine: PlanningEngine;
  readonly project: Project;
  readonly disabled: boolean;
  readonly presentation: Presentation;
  readonly onSave: (equipment: Equipment, containers: Equipment[], recalculate: boolean) => void;
}

const SIZES: readonly [SizeField, string, number][] = [
  ['length', msg('Длина'), 100_000],
  ['width', msg('Ширина'), 100_000],
  ['height', msg('Высота'), 100_000],
  ['doorWidth', msg('Ширина двери'), 100_000],
  ['doorHeight', msg('Высота двери'), 100_000],
  ['payload', msg('Грузоподъёмность'), 1_000_000],
];

/** The first validation message of the project with these vehicles, or undefined. */
export function equipmentSaveMessage(engine: PlanningEngine, project: Project, vehicles: readonly Equipment[]): string | undefined {
  const { equipment, containers } = savedEquipment(vehicles);
  return engine.validateProject({ ...project, equipment, containers })[0];
}

export function EquipmentForm({ engine, project, disabled, presentation, onSave }: EquipmentFormProps) {
  const locale = useLocale();
  const { n, u } = useMeasurements();
  const [vehicles, setVehicles] = useState<Equipment[]>(() => vehiclesOf(project));
  const [target, setTarget] = useState<EditTarget>('all');
  const [error, setError] = useState('');
  const [detailsOpen, setDetailsOpen] = useState(() => detailsStartOpen(vehicles, engine.transportCatalog().catalog));
  const focusAfterOpen = useRef<HTMLElement | null>(null);
  const formRef = useRef<HTMLFormElement>(null);

  // Coming to the simple presentation opens the details under the same rule as at the start.
  const shownAs = useRef(presentation);
  useEffect(() => {
    if (shownAs.current === 'full' && presentation === 'simple') setDetailsOpen(detailsStartOpen(vehicles, engine.transportCatalog().catalog));
    shownAs.current = presentation;
  }, [presentation, vehicles, engine]);
  useEffect(() => {
    if (detailsOpen && focusAfterOpen.current) {
      focusAfterOpen.current.focus();
      focusAfterOpen.current = null;
    }
  }, [detailsOpen]);

  const presets = engine.transportPresets();
  const nameOf = (vehicle: Equipment) => equipmentDisplayName(vehicle, presets, locale);
  const shown = (target === 'all' ? vehicles[0] : vehicles[target]) ?? (vehicles[0] as Equipment);
  const differ = vehiclesDiffer(vehicles);

  const edit = (next: Equipment[]) => {
    if (disabled) return;
    setVehicles(next);
    setError('');
  };
  const change = (update: (vehicle: Equipment) => Equipment) => edit(applyToTarget(vehicles, target, update));
  const setCount = (text: string) => {
    const count = Number(text);
    if (disabled || !Number.isInteger(count) || count < 1 || count > MAX_VEHICLES) return;
    edit(resizeContainers(vehicles, count));
    if (target !== 'all' && target >= count) setTarget('all');
  };
  const save = (recalculate: boolean) => {
    if (disabled) return;
    const message = equipmentSaveMessage(engine, project, vehicles);
    if (message !== undefined) return setError(message);
    const { equipment, containers } = savedEquipment(vehicles);
    onSave(equipment, containers, recalculate);
  };
  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    save(presentation === 'simple');
  };
  const saveValid = (recalculate: boolean) => {
    if (formRef.current?.reportValidity() !== false) save(recalculate);
  };
  const onInvalid = (event: FormEvent<HTMLFormElement>) => {
    const field = event.target as HTMLElement;
    if (presentation === 'simple' && !detailsOpen && field.closest('[data-details]')) {
      focusAfterOpen.current = field;
      setDetailsOpen(true);
    }
  };

  const vehicleLabel = (vehicle: Equipment, index: number) => `№ ${index + 1} · ${nameOf(vehicle)}`;
  const summary = (
    <div className="equipment-vehicles" role="group" aria-label={translate('Транспорт проекта')}>
      {vehicles.map((vehicle, index) => (
        <button key={index} type="button" className="equipment-vehicle" aria-pressed={target === index} disabled={disabled} onClick={() => setTarget(index)}>
          <strong>{vehicleLabel(vehicle, index)}</strong>
          <span>
            {translate('Дверь')} {n(vehicle.doorWidth, 'length', 1)} × {n(vehicle.doorHeight, 'length', 1)} {u('length')} · {n(vehicle.payload, 'mass', 1)} {u('mass')}
          </span>
        </button>
      ))}
    </div>
  );
  const targetSelect = (
    <label className="equipment-field">
      <span className="equipment-field__label">{translate('Редактировать параметры')}</span>
      <select
        aria-label={translate('Редактировать контейнер')}
        value={String(target)}
        disabled={disabled}
        onChange={(event) => setTarget(event.target.value === 'all' ? 'all' : Number(event.target.value))}
      >
        <option value="all">{translate('Все контейнеры')}</option>
        {vehicles.map((vehicle, index) => (
          <option key={index} value={index}>
            {vehicleLabel(vehicle, index)}
          </option>
        ))}
      </select>
    </label>
  );
  const countField = (
    <label className="equipment-field equipment-field--count">
      <span className="equipment-field__label">{translate('Количество')}</span>
      <input type="number" min={1} max={MAX_VEHICLES} step={1} required disabled={disabled} value={vehicles.length} onChange={(event) => setCount(event.target.value)} />
      <span>{translate('шт.')}</span>
    </label>
  );
  const catalogProps = {
    engine,
    selected: shown,
    disabled,
    onSelect: (preset: Equipment) => change((vehicle) => withPreset(vehicle, preset)),
    onCustom: () => change(withCustomBody),
  };
  const parameters = (
    <fieldset className="equipment-parameters" disabled={disabled}>
      <legend>
        {translate('Параметры')} {target === 'all' ? translate('все контейнеры') : translate('контейнер № {p0}', { p0: target + 1 })}
      </legend>
      <div className="equipment-grid">
        {SIZES.map(([field, label, max]) => (
          <QuantityField
            key={field}
            name={field}
            label={label}
            quantity={field === 'payload' ? 'mass' : 'length'}
            value={shown[field]}
            min={0.1}
            max={max}
            required
            disabled={disabled}
            onChange={(value) => value !== null && change((vehicle) => withSize(vehicle, field, value))}
          />
        ))}
        <QuantityField
          name="gap"
          label={msg('Зазор между грузами')}
          quantity="length"
          value={shown.gap}
          min={0}
          max={50}
          required
          disabled={disabled}
          onChange={(value) => value !== null && change((vehicle) => withGap(vehicle, value))}
        />
        <QuantityField
          name="floorPressureLimit"
          label={msg('Допустимое давление на пол')}
          quantity="pressure"
          value={shown.floorPressureLimit ?? null}
          min={0.1}
          placeholder={translate('Не подтверждено (n)')}
          disabled={disabled}
          onChange={(value) => change((vehicle) => withFloorPressure(vehicle, value))}
          hint={translate('По данным оператора контейнера. Проверяется по известной массе и фактической площади опоры с учётом груза сверху.')}
        />
      </div>
      {/* Its percentage fields keep their own text: a new target starts them again. */}
      <ContainerBalanceEditor key={String(target)} engine={engine} vehicle={shown} disabled={disabled} onChange={(profile) => change((vehicle) => withBalance(vehicle, profile))} />
      <AxleModelEditor engine={engine} vehicle={shown} disabled={disabled} onChange={(axles) => change((vehicle) => withAxles(vehicle, axles))} />
    </fieldset>
  );
  const errorLine: ReactNode = error === '' ? null : (
    <p className="equipment-error" role="alert">
      {translate(error)}
    </p>
  );
  const intro = (
    <p className="equipment-intro">
      {translate('Общие параметры или отдельный тип для каждого контейнера. Пересчёт перераспределит незакреплённый груз по всему набору.')}
    </p>
  );

  if (presentation === 'full') {
    return (
      <form ref={formRef} className="equipment-form" data-presentation="full" onSubmit={submit}>
        <h3>{translate('Контейнеры и транспорт')}</h3>
        {intro}
        <div className="equipment-row">
          {countField}
          {targetSelect}
        </div>
        {summary}
        <TransportCatalog {...catalogProps} />
        {parameters}
        <p className="equipment-note">
          {translate('Выберите конкретный контейнер, чтобы заменить только его, например DC → HC. Закреплённые места сохраняются; несовместимые размеры потребуют снять закрепление. Пресеты приблизительные.')}
        </p>
        {errorLine}
        <div className="equipment-actions">
          <button type="submit" className="button" disabled={disabled}>
            {translate('Применить параметры')}
          </button>
          <button type="button" className="button button--primary" disabled={disabled} onClick={() => saveValid(true)}>
            {translate('Применить и пересчитать загрузку')}
          </button>
        </div>
      </form>
    );
  }

  const details = differ || detailsOpen;
  const settings = nonDefaultSettings(shown, n, u);
  return (
    <form ref={formRef} className="equipment-form" data-presentation="simple" onSubmit={submit} onInvalidCapture={onInvalid}>
      <h3>{translate('Контейнеры и транспорт')}</h3>
      {countField}
      {differ ? (
        summary
      ) : (
        <QuickTransportPresets
          {...catalogProps}
          onSelect={(preset) => edit(applyToTarget(vehicles, 'all', (vehicle) => withPreset(vehicle, preset)))}
          onCustom={() => {
            edit(applyToTarget(vehicles, 'all', withCustomBody));
            setDetailsOpen(true);
          }}
        />
      )}
      {differ ? null : (
        <button type="button" className="equipment-toggle" aria-expanded={detailsOpen} onClick={() => setDetailsOpen(!detailsOpen)}>
          {translate('Все типы транспорта и параметры')}
        </button>
      )}
      {!details && settings.length > 0 ? (
        <ul className="equipment-settings" data-testid="equipment-settings">
          {settings.map(([label, value]) => (
            <li key={label}>
              {translate(label)}: {value}
            </li>
          ))}
        </ul>
      ) : null}
      <div className="equipment-details" data-details hidden={!details}>
        {intro}
        {targetSelect}
        {vehicles.length > 1 ? summary : null}
        <TransportCatalog {...catalogProps} reference={false} />
        {parameters}
      </div>
      {errorLine}
      <div className="equipment-actions">
        <button type="button" className="button button--primary" disabled={disabled} onClick={() => saveValid(true)}>
          {translate('Применить и рассчитать')}
        </button>
      </div>
    </form>
  );
}

/** The settings that differ from a bare body, each a label (source text) and a shown value. */
function nonDefaultSettings(vehicle: Equipment, n: (value: number, quantity: 'length' | 'pressure', digits?: number) => string, u: (quantity: 'length' | 'pressure') => string): [string, string][] {
  const out: [string, string][] = [];
  if (vehicle.gap > 0) out.push([msg('Зазор между грузами'), `${n(vehicle.gap, 'length', 1)} ${u('length')}`]);
  if (vehicle.floorPressureLimit !== undefined) out.push([msg('Разрешённое давление на пол'), `${n(vehicle.floorPressureLimit, 'pressure', 1)} ${u('pressure')}`]);
  if (vehicle.containerBalance !== undefined)
    out.push([msg('Профиль баланса контейнера'), translate(vehicle.containerBalance.profile === 'ctu-2014' ? msg('Справочный профиль CTU 2014') : msg('Свои пределы'))]);
  if (vehicle.axles !== undefined) out.push([msg('Модель осей и пустого транспорта'), translate(AXLE_KINDS[vehicle.axles.kind])]);
  return out;
}
