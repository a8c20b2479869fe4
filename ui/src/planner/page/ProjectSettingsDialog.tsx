// The project settings dialog. Its length inputs follow the unit system
// chosen in the dialog itself, so a user switching to inches sees the
// clearances in inches before saving.
import { useRef, useState, type FormEvent, type ReactNode } from 'react';
import type { PlanningEngine, Project } from '../../engine';
import { msg, translate } from '../../i18n';
import { Modal } from '../../shell';
import { MetricInput, unitLabel, type UnitSystem } from '../../units';
import { projectSettings, settingsChanges, withSettings, type ProjectSettings, type SettingsChanges } from './settings';
import { weightsKnown } from './summary';

export interface ProjectSettingsDialogProps {
  readonly project: Project;
  readonly engine: Pick<PlanningEngine, 'validateProject'>;
  readonly disabled: boolean;
  readonly onSave: (changes: SettingsChanges) => void;
  readonly onClose: () => void;
}

function Field({ label, hint, children }: { label: string; hint?: string | undefined; children: ReactNode }) {
  return (
    <label className="settings-form__field">
      <span className="settings-form__label">{label}</span>
      {children}
      {hint ? <small className="settings-form__hint">{hint}</small> : null}
    </label>
  );
}

const NO_CLEARANCES = { wall: 0, ceiling: 0, door: 0 } as const;

export function ProjectSettingsDialog({ project, engine, disabled, onSave, onClose }: ProjectSettingsDialogProps) {
  const [opened] = useState<ProjectSettings>(() => projectSettings(project));
  const [draft, setDraft] = useState<ProjectSettings>(opened);
  const [error, setError] = useState('');
  const [acceleration, setAcceleration] = useState(opened.stabilityAcceleration === undefined ? '' : String(opened.stabilityAcceleration));
  const nameField = useRef<HTMLInputElement>(null);
  const system: UnitSystem = draft.unitSystem ?? 'metric';
  const known = weightsKnown(project);
  const balanced = draft.strategy === 'balanced';
  const clearances = draft.clearances ?? NO_CLEARANCES;
  const set = (fields: ProjectSettings) => {
    setError('');
    setDraft((current) => ({ ...current, ...fields }));
  };
  const setClearance = (side: keyof typeof NO_CLEARANCES, value: number | null) => set({ clearances: { ...clearances, [side]: value ?? 0 } });
  const lengthUnit = translate(unitLabel('length', system));

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (disabled) return;
    const edited: ProjectSettings = { ...draft, name: (draft.name ?? '').trim() };
    const text = acceleration.trim().replace(',', '.');
    if (text === '') delete edited.stabilityAcceleration;
    else edited.stabilityAcceleration = Number(text);
    const changes = settingsChanges(opened, edited);
    let first: string | undefined;
    try {
      first = engine.validateProject(withSettings(project, changes))[0];
    } catch (caught) {
      first = caught instanceof Error ? caught.message : String(caught);
    }
    if (first !== undefined) {
      setError(first);
      return;
    }
    onSave(changes);
  };

  return (
    <Modal title={translate('Данные проекта')} onClose={onClose} wide>
      <form className="settings-form" data-testid="project-settings-form" onSubmit={submit}>
        <Field label={translate('Название проекта')}>
          <input
            ref={nameField}
            name="name"
            required
            autoFocus
            maxLength={160}
            value={draft.name ?? ''}
            onChange={(event) => set({ name: event.target.value })}
          />
        </Field>
        <fieldset className="settings-form__group">
          <legend>{translate('Единицы измерения')}</legend>
          {(
            [
              ['metric', msg('Сантиметры и килограммы')],
              ['imperial', msg('Дюймы и фунты')],
            ] as const
          ).map(([value, label]) => (
            <label key={value} className="settings-form__choice">
              <input type="radio" name="unitSystem" value={value} checked={system === value} onChange={() => set({ unitSystem: value })} />
              {translate(label)}
            </label>
          ))}
          <small className="settings-form__hint">
            {translate('Для ввода, отображения и PDF этого проекта. Размеры и масса хранятся внутри в метрических единицах.')}
          </small>
        </fieldset>
        <div className="settings-form__row">
          <Field label={translate('Номер / референс')}>
            <input name="reference" maxLength={100} placeholder="TV-2026-002" value={draft.reference ?? ''} onChange={(event) => set({ reference: event.target.value })} />
          </Field>
          <Field label={translate('Откуда')}>
            <input name="origin" maxLength={120} value={draft.origin ?? ''} onChange={(event) => set({ origin: event.target.value })} />
          </Field>
          <Field label={translate('Куда')}>
            <input name="destination" maxLength={120} value={draft.destination ?? ''} onChange={(event) => set({ destination: event.target.value })} />
          </Field>
        </div>
        <fieldset className="settings-form__group">
          <legend>{translate('Стратегия размещения')}</legend>
          <label className="settings-form__choice">
            <input type="radio" name="strategy" value="compact" checked={draft.strategy !== 'balanced'} onChange={() => set({ strategy: 'compact' })} />
            {translate('Компактно — сначала заполнить первый контейнер')}
          </label>
          <label className="settings-form__choice">
            <input type="radio" name="strategy" value="balanced" checked={balanced} onChange={() => set({ strategy: 'balanced' })} />
            {translate('Равномерно — по коэффициенту заполнения')}
          </label>
        </fieldset>
        <fieldset className="settings-form__group" disabled={!balanced}>
          <legend>{translate('Распределение между контейнерами')}</legend>
          {(
            [
              ['volume', msg('По объёму · доля занятого объёма'), false],
              ['weight', msg('По весу · доля грузоподъёмности'), true],
              ['combined', msg('По объёму и весу · равные доли'), true],
            ] as const
          ).map(([value, label, weight]) => (
            <label key={value} className="settings-form__choice">
              <input
                type="radio"
                name="distribution"
                value={value}
                disabled={weight && !known}
                checked={(draft.distribution ?? 'volume') === value}
                onChange={() => set({ distribution: value })}
              />
              {translate(label)}
            </label>
          ))}
        </fieldset>
        <label className="settings-form__check">
          <input type="checkbox" name="floorFirst" checked={draft.floorFirst !== false} onChange={(event) => set({ floorFirst: event.target.checked })} />
          <span>
            {translate('Низкий центр тяжести')}
            <small>{translate('Сначала искать место на полу во всех выбранных контейнерах. Затем — на самых низких доступных опорах.')}</small>
          </span>
        </label>
        <label className="settings-form__check">
          <input
            type="checkbox"
            name="balanceCenter"
            disabled={!known}
            checked={draft.balanceCenter === true}
            onChange={(event) => set({ balanceCenter: event.target.checked })}
          />
          <span>
            {translate('Центр тяжести ближе к центру контейнера')}
            <small>{translate('По длине и ширине, без подъёма груза для центрирования. Закреплённые позиции сохраняются.')}</small>
          </span>
        </label>
        <p className="settings-form__note">
          {known
            ? translate('Распределение сравнивает проценты заполнения с учётом разных размеров и грузоподъёмности контейнеров. Учитываются два фактора: средний процент объёма и процент веса.')
            : translate('Для распределения по весу и размещения по весу сначала заполните вес всех позиций. Неизвестный вес не считается нулевым.')}
        </p>
        <details className="settings-form__more">
          <summary>{translate('Технология погрузки и устойчивость')}</summary>
          <fieldset className="settings-form__group">
            <legend>{translate('Способ размещения')}</legend>
            <label className="settings-form__choice">
              <input type="radio" name="loadingMode" value="geometry" checked={draft.loadingMode !== 'straight'} onChange={() => set({ loadingMode: 'geometry' })} />
              {translate('Геометрия + отдельная проверка прямой подачи')}
            </label>
            <label className="settings-form__choice">
              <input type="radio" name="loadingMode" value="straight" checked={draft.loadingMode === 'straight'} onChange={() => set({ loadingMode: 'straight' })} />
              {translate('Требуется прямая подача через дверь')}
            </label>
            <small className="settings-form__hint">{translate('Прямая подача вдоль контейнера без поворотов. Геометрия погрузчика не моделируется.')}</small>
          </fieldset>
          <div className="settings-form__row">
            {(
              [
                ['wall', msg('Зазор от стен')],
                ['ceiling', msg('Зазор до потолка')],
                ['door', msg('Зазор у двери')],
              ] as const
            ).map(([side, label]) => (
              <Field key={side} label={`${translate(label)}, ${lengthUnit}`}>
                <MetricInput
                  name={`clearance-${side}`}
                  quantity="length"
                  unitSystem={system}
                  min={0}
                  max={50}
                  step={0.1}
                  required
                  value={clearances[side]}
                  onChange={(value) => setClearance(side, value)}
                />
              </Field>
            ))}
            <Field label={`${translate('Вертикальный зазор для подъёма при погрузке')}, ${lengthUnit}`}>
              <MetricInput
                name="handlingLift"
                quantity="length"
                unitSystem={system}
                min={0}
                max={100}
                step={0.1}
                required
                value={draft.handlingLift ?? 0}
                onChange={(value) => set({ handlingLift: value ?? 0 })}
              />
            </Field>
          </div>
          <Field
            label={`${translate('Расчётное горизонтальное ускорение')}, g`}
            hint={translate(
              'По условиям перевозки. Проверка опрокидывания принимает вертикальную нагрузку 1 g, прямоугольное основание без крепления. Результат — сигнал для проверки, а не допуск к перевозке.',
            )}
          >
            <input
              name="stabilityAcceleration"
              type="number"
              min={0.01}
              max={5}
              step={0.01}
              placeholder={translate('Не задано (n)')}
              value={acceleration}
              onChange={(event) => {
                setError('');
                setAcceleration(event.target.value);
              }}
            />
          </Field>
        </details>
        {error !== '' ? (
          <p className="settings-form__error" role="alert">
            {translate(error)}
          </p>
        ) : null}
        <div className="settings-form__actions">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate('Отмена')}
          </button>
          <button type="submit" className="planner-button planner-button--primary" disabled={disabled}>
            {translate('Сохранить')}
          </button>
        </div>
      </form>
    </Modal>
  );
}
