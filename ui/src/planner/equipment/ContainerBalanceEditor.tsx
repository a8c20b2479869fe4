// The balance profile of one vehicle: the CTU reference for catalogue sea
// containers or custom limits with their source, and the measured tare.
import type { ContainerBalanceProfile, Equipment, PlanningEngine } from '../../engine';
import { msg, translate } from '../../i18n';
import { NumberField, QuantityField } from './fields';
import { balanceChoices, defaultBalanceFor, withBalanceKind } from './models';

const NO_LIMIT = msg('Предел не задан');
const UNKNOWN = msg('Неизвестно');
const REFERENCE_MAX = 500;

type Limits = NonNullable<ContainerBalanceProfile['limits']>;
const LIMITS: readonly [keyof Limits, string, number, number][] = [
  ['longitudinalOffsetPercent', msg('Продольное смещение ЦТ'), 0, 50],
  ['transverseOffsetPercent', msg('Поперечное смещение ЦТ'), 0, 50],
  ['verticalCenterPercent', msg('Высота ЦТ относительно высоты контейнера'), 0, 100],
  ['halfMassPercent', msg('Наибольшая доля массы в половине длины'), 50, 100],
];
const EMPTY_LIMITS: Limits = { longitudinalOffsetPercent: null, transverseOffsetPercent: null, verticalCenterPercent: null, halfMassPercent: null };

export interface ContainerBalanceEditorProps {
  readonly engine: PlanningEngine;
  readonly vehicle: Equipment;
  readonly disabled: boolean;
  readonly onChange: (profile: ContainerBalanceProfile | undefined) => void;
}

export function ContainerBalanceEditor({ engine, vehicle, disabled, onChange }: ContainerBalanceEditorProps) {
  const profile = vehicle.containerBalance;
  const choices = balanceChoices(engine, vehicle);
  const limits = profile?.limits ?? EMPTY_LIMITS;
  return (
    <details className="equipment-section" open={profile !== undefined} data-section="balance">
      <summary>{translate('Профиль баланса контейнера')}</summary>
      <label className="equipment-check">
        <input type="checkbox" checked={profile !== undefined} disabled={disabled} onChange={(event) => onChange(event.target.checked ? defaultBalanceFor(engine, vehicle) : undefined)} />
        {translate('Проверять баланс по профилю')}
      </label>
      {profile === undefined ? null : (
        <>
          <label className="equipment-field">
            <span className="equipment-field__label">{translate('Профиль баланса контейнера')}</span>
            <select
              value={profile.profile}
              disabled={disabled}
              onChange={(event) => onChange(withBalanceKind(engine, profile, event.target.value as ContainerBalanceProfile['profile']))}
            >
              {/* A profile kept from an earlier body stays listed so the select shows what is stored. */}
              {choices.includes('ctu-2014') || profile.profile === 'ctu-2014' ? <option value="ctu-2014">{translate('Справочный профиль CTU 2014')}</option> : null}
              <option value="custom">{translate('Свои пределы')}</option>
            </select>
          </label>
          {profile.profile === 'ctu-2014' ? (
            <>
              <p className="equipment-note">{translate('Профиль CTU 2014 — справочный. Условия оператора и применимую редакцию проверьте отдельно.')}</p>
              <p className="equipment-note">{translate('Профиль относится к грузу в контейнере, поднятом горизонтально. Пределы по Y и Z не назначаются автоматически.')}</p>
            </>
          ) : (
            <>
              <label className="equipment-field">
                <span className="equipment-field__label">{translate('Источник своих пределов')}</span>
                <textarea
                  rows={2}
                  maxLength={REFERENCE_MAX}
                  disabled={disabled}
                  value={profile.reference ?? ''}
                  onChange={(event) => onChange({ ...profile, reference: event.target.value.slice(0, REFERENCE_MAX) })}
                />
                <small className="equipment-field__hint">
                  {translate('Укажите документ оператора или внутренний источник. Без источника соответствие пределам не подтверждено.')}
                </small>
              </label>
              <div className="equipment-grid">
                {LIMITS.map(([field, label, min, max]) => (
                  <NumberField
                    key={field}
                    label={label}
                    suffix="%"
                    min={min}
                    max={max}
                    placeholder={NO_LIMIT}
                    disabled={disabled}
                    value={limits[field]}
                    onChange={(value) => onChange({ ...profile, limits: { ...limits, [field]: value } })}
                  />
                ))}
              </div>
            </>
          )}
          <h5>{translate('Тара для общего центра тяжести')}</h5>
          <p className="equipment-note">{translate('Введите измеренные массу и центр тяжести пустого контейнера. Данные модели осей сюда не переносятся.')}</p>
          <p className="equipment-note">{translate('X — от глухой стенки, Y — от боковой стенки, Z — от пола.')}</p>
          <div className="equipment-grid">
            <QuantityField
              label={msg('Масса пустого контейнера')}
              quantity="mass"
              value={profile.tareWeight}
              min={0}
              max={1_000_000}
              step={1}
              placeholder={translate(UNKNOWN)}
              disabled={disabled}
              onChange={(value) => onChange({ ...profile, tareWeight: value })}
            />
            {(['x', 'y', 'z'] as const).map((axis) => (
              <QuantityField
                key={axis}
                label={axis === 'x' ? msg('ЦТ пустого контейнера: X') : axis === 'y' ? msg('ЦТ пустого контейнера: Y') : msg('ЦТ пустого контейнера: Z')}
                quantity="length"
                value={profile.tareCenter[axis]}
                min={0}
                max={axis === 'x' ? vehicle.length : axis === 'y' ? vehicle.width : vehicle.height}
                step={1}
                placeholder={translate(UNKNOWN)}
                disabled={disabled}
                onChange={(value) => onChange({ ...profile, tareCenter: { ...profile.tareCenter, [axis]: value } })}
              />
            ))}
          </div>
        </>
      )}
    </details>
  );
}
