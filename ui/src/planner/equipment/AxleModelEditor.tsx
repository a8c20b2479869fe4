// The axle model of one vehicle: its kind, supports, empty mass, limits and,
// for a semitrailer, the tractor. Every value may stay unknown (null).
import type { AxleModel, PlanningEngine, TractorModel, Equipment } from '../../engine';
import { msg, translate } from '../../i18n';
import { QuantityField } from './fields';
import { defaultAxlesFor, withAxleKind } from './models';

const UNKNOWN = msg('Неизвестно');
const COORDINATE = { min: -100_000, max: 100_000 } as const;
const MASS = { min: 0, max: 1_000_000 } as const;
const LIMIT = { min: 0.1, max: 1_000_000 } as const;

const KINDS: readonly [AxleModel['kind'], string][] = [
  ['semitrailer', msg('Полуприцеп')],
  ['rigid', msg('Одиночный грузовик')],
  ['trailer', msg('Прицеп с двумя опорами')],
];

type ModelField = Exclude<keyof AxleModel, 'kind' | 'tractor'>;

function modelFields(kind: AxleModel['kind']): readonly [ModelField, string, 'length' | 'mass', { min: number; max: number }][] {
  const semi = kind === 'semitrailer';
  return [
    ['frontSupportX', semi ? msg('Положение шкворня') : msg('Положение передней опоры'), 'length', COORDINATE],
    ['rearSupportX', semi ? msg('Положение центра осей полуприцепа') : msg('Положение задней опоры'), 'length', COORDINATE],
    ['tareWeight', msg('Масса пустого транспорта / прицепа'), 'mass', MASS],
    ['tareCenterX', msg('Продольный центр тяжести пустого транспорта'), 'length', COORDINATE],
    ['frontLimit', semi ? msg('Допустимая нагрузка на шкворень') : msg('Допустимая нагрузка на переднюю опору'), 'mass', LIMIT],
    ['rearLimit', semi ? msg('Допустимая нагрузка на группу осей полуприцепа') : msg('Допустимая нагрузка на заднюю опору'), 'mass', LIMIT],
    ['grossLimit', kind === 'rigid' ? msg('Допустимая полная масса транспорта') : msg('Допустимая полная масса прицепа'), 'mass', LIMIT],
  ];
}

const TRACTOR_FIELDS: readonly [keyof TractorModel, string, 'length' | 'mass', { min: number; max: number }][] = [
  ['wheelbase', msg('Колёсная база тягача'), 'length', { min: 0.1, max: 100_000 }],
  ['kingpinFromFrontAxle', msg('Положение седла от передней оси тягача'), 'length', COORDINATE],
  ['frontUnladen', msg('Тягач без груза: передняя ось'), 'mass', MASS],
  ['rearUnladen', msg('Тягач без груза: ведущая ось / группа'), 'mass', MASS],
  ['frontLimit', msg('Допустимая нагрузка на переднюю ось тягача'), 'mass', LIMIT],
  ['rearLimit', msg('Допустимая нагрузка на ведущую ось / группу тягача'), 'mass', LIMIT],
  ['grossLimit', msg('Допустимая полная масса тягача'), 'mass', LIMIT],
  ['combinationLimit', msg('Допустимая полная масса автопоезда'), 'mass', LIMIT],
];

export interface AxleModelEditorProps {
  readonly engine: PlanningEngine;
  readonly vehicle: Equipment;
  readonly disabled: boolean;
  readonly onChange: (axles: AxleModel | undefined) => void;
}

export function AxleModelEditor({ engine, vehicle, disabled, onChange }: AxleModelEditorProps) {
  const axles = vehicle.axles;
  return (
    <details className="equipment-section" open={axles !== undefined} data-section="axles">
      <summary>{translate('Модель осей и пустого транспорта')}</summary>
      <label className="equipment-check">
        <input type="checkbox" checked={axles !== undefined} disabled={disabled} onChange={(event) => onChange(event.target.checked ? defaultAxlesFor(engine, vehicle) : undefined)} />
        {translate('Рассчитывать нагрузки на оси')}
      </label>
      {axles === undefined ? null : (
        <>
          <label className="equipment-field">
            <span className="equipment-field__label">{translate('Тип модели осей')}</span>
            <select value={axles.kind} disabled={disabled} onChange={(event) => onChange(withAxleKind(axles, event.target.value as AxleModel['kind']))}>
              {KINDS.map(([kind, label]) => (
                <option key={kind} value={kind}>
                  {translate(label)}
                </option>
              ))}
            </select>
          </label>
          <p className="equipment-note">
            {translate('Начальные положения опор — иллюстративная геометрия, а не данные вашего транспорта. Сверьте их, массу и допустимые нагрузки с документами транспорта.')}
          </p>
          <p className="equipment-note">
            {translate('Координаты отсчитываются от передней стенки грузового пространства. Опоры и центр тяжести пустого транспорта могут быть впереди неё: используйте отрицательную координату.')}
          </p>
          <div className="equipment-grid">
            {modelFields(axles.kind).map(([field, label, quantity, range]) => (
              <QuantityField
                key={field}
                label={label}
                quantity={quantity}
                value={axles[field]}
                placeholder={translate(UNKNOWN)}
                disabled={disabled}
                {...range}
                onChange={(value) => onChange({ ...axles, [field]: value })}
              />
            ))}
          </div>
          {axles.kind === 'semitrailer' ? (
            <label className="equipment-check">
              <input
                type="checkbox"
                checked={axles.tractor !== undefined}
                disabled={disabled}
                onChange={(event) => {
                  const { tractor: _old, ...rest } = axles;
                  onChange(event.target.checked ? { ...rest, tractor: engine.defaultTractor() } : rest);
                }}
              />
              {translate('Также рассчитывать нагрузки на оси тягача')}
            </label>
          ) : null}
          {axles.kind === 'semitrailer' && axles.tractor !== undefined ? (
            <>
              <p className="equipment-note">
                {translate('Положение седла отсчитывается от передней оси тягача. Нагрузки на оси без груза включают собственную массу тягача, но не массу полуприцепа.')}
              </p>
              <div className="equipment-grid">
                {TRACTOR_FIELDS.map(([field, label, quantity, range]) => {
                  const tractor = axles.tractor as TractorModel;
                  return (
                    <QuantityField
                      key={field}
                      label={label}
                      quantity={quantity}
                      value={tractor[field]}
                      placeholder={translate(UNKNOWN)}
                      disabled={disabled}
                      {...range}
                      onChange={(value) => onChange({ ...axles, tractor: { ...tractor, [field]: value } })}
                    />
                  );
                })}
              </div>
            </>
          ) : null}
          <p className="equipment-note">
            {translate('Пустое поле означает «неизвестно». Неизвестные массы не заменяются нулём. Нормативные пределы не назначаются автоматически.')}
          </p>
        </>
      )}
    </details>
  );
}
