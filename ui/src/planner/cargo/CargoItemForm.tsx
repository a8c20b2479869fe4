// The cargo row form. It keeps its own draft and writes nothing until submit,
// so typing re-renders the form alone.
import { useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { rotationKind, unitVolume, type CargoItem, type Point3 } from '../../engine';
import { msg, translate } from '../../i18n';
import { fieldMessageText, Modal, revealField, useFieldErrors, type FieldMessage } from '../../shell';
import { MetricInput, useMeasurements, type Measurements } from '../../units';
import { CARGO_MESSAGES } from './messages';
import {
  bearingAreaEnabled,
  MAX_QUANTITY,
  MAX_SIZE,
  MAX_TOP_LOAD,
  MIN_SIZE,
  NAME_LIMIT,
  NOTE_LIMIT,
  shapeChoiceOf,
  submittedRow,
  withBearingArea,
  withLength,
  withMassCenterAxis,
  withMassCenterKnown,
  withRotation,
  withShape,
  type CargoDraft,
  type ShapeChoice,
} from './rules';

export const CARGO_PALETTE = ['#e7a35d', '#79aaa3', '#9ba8d8', '#d79f9e', '#c5b985', '#8fb7d3', '#b49cc2', '#96b28e', '#e3bf72', '#87a9bd'] as const;

export interface CargoItemFormProps {
  readonly initial: CargoItem;
  readonly disabled?: boolean;
  readonly onSave: (row: CargoItem) => unknown;
  readonly onClose: () => void;
  readonly isNew?: boolean;
  readonly quantityLocked?: boolean;
  readonly presentation?: 'full' | 'simple';
}

const SHAPES: readonly { readonly id: ShapeChoice; readonly label: string }[] = [
  { id: 'box', label: msg('Прямоугольный') },
  { id: 'bucket', label: msg('Ведро') },
  { id: 'roll', label: msg('Рулон') },
];

const ROTATION_HINTS: Record<ShapeChoice, string> = {
  bucket: msg('Ведро всегда стоит вертикально; поворот на полу разрешён.'),
  roll: msg('Рулон можно ставить стоя или укладывать вдоль/поперёк контейнера.'),
  box: msg('Горизонтальный поворот сохраняет верх. Три плоскости позволяют поставить коробку на другую грань.'),
};

const AXES: readonly (keyof Point3)[] = ['x', 'y', 'z'];

/** The restrictions of the collapsed rules: a label and, where one applies, a value. */
function restrictions(draft: CargoDraft, m: Measurements): string[] {
  const out: string[] = [];
  const pair = (label: string, value: string) => `${translate(label)}: ${value}`;
  if (draft.floorOnly) out.push(translate('Только на пол контейнера'));
  if (!draft.stackable) out.push(pair(msg('Можно ставить сверху'), translate('Нет')));
  if (draft.shape === 'box' && draft.rotation === 'all') out.push(pair(msg('Поворот груза'), translate('В трёх плоскостях')));
  if (draft.maxTopLoad !== undefined && draft.maxTopLoad !== null) out.push(pair(msg('Допустимый вес сверху'), `${m.n(draft.maxTopLoad, 'mass', 2)} ${m.u('mass')}`));
  if ((draft.unloadOrder ?? 0) > 0) out.push(pair(msg('Очередь выгрузки'), String(draft.unloadOrder)));
  if (draft.massCenter !== undefined) out.push(translate('Центр тяжести известен'));
  if (draft.bearingArea !== undefined) out.push(pair(msg('Фактическая площадь опоры'), `${m.n(draft.bearingArea, 'area', 2)} ${m.u('area')}`));
  return out;
}

/** A labelled field; a refused value shows its message below it. */
function Field({ label, children, hint, error }: { label: string; children: ReactNode; hint?: string | undefined; error?: FieldMessage | undefined }) {
  return (
    <label className="cargo-form__field" data-invalid={error ? '' : undefined}>
      <span className="cargo-form__label">{label}</span>
      {children}
      {hint ? <small className="cargo-form__hint">{hint}</small> : null}
      {error ? (
        <small className="cargo-form__field-error" data-testid="field-error">
          {fieldMessageText(error)}
        </small>
      ) : null}
    </label>
  );
}

/** A required size of the package, 0.1 to 100,000 cm, in the project's length unit. */
function SizeInput(props: { name: string; disabled: boolean; value: number | null; invalid: boolean; onChange: (value: number | null) => void }) {
  const { invalid, ...rest } = props;
  return <MetricInput {...rest} aria-invalid={invalid || undefined} quantity="length" required min={MIN_SIZE} max={MAX_SIZE} step={0.1} />;
}

const SIZE_FIELDS = ['length', 'width', 'height'] as const;

export function CargoItemForm(props: CargoItemFormProps) {
  const { initial, disabled = false, onSave, onClose, quantityLocked = false, presentation = 'full' } = props;
  const isNew = props.isNew ?? initial.name === '';
  const simple = presentation === 'simple';
  const m = useMeasurements();
  const [draft, setDraft] = useState<CargoDraft>(initial);
  const [error, setError] = useState('');
  const [advanced, setAdvanced] = useState(!simple);
  const [centreOpen, setCentreOpen] = useState(initial.massCenter !== undefined || initial.bearingArea !== undefined);
  const invalidField = useRef<HTMLElement | null>(null);
  const errors = useFieldErrors();
  const shown = (name: string) => errors.shown.get(name);
  const nameField = useRef<HTMLInputElement>(null);
  const formId = useId();
  const choice = shapeChoiceOf(draft);
  const round = draft.shape === 'cylinder';
  const update = (next: CargoDraft) => setDraft(next);
  const set = <K extends keyof CargoDraft>(key: K, value: CargoDraft[K]) => setDraft((current) => ({ ...current, [key]: value }));

  useEffect(() => {
    if (simple) nameField.current?.focus();
  }, [simple]);
  // A refused field in the collapsed rules is shown once they are open.
  useEffect(() => {
    const field = invalidField.current;
    if (!advanced || field === null) return;
    invalidField.current = null;
    revealField(field);
  }, [advanced]);

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (disabled) return;
    const refused = errors.check(event.currentTarget);
    if (refused !== null) {
      if (!advanced && refused.closest('[data-rules]')) {
        invalidField.current = refused;
        setAdvanced(true);
      } else revealField(refused);
      return;
    }
    const row = submittedRow(draft);
    if (row === null) {
      setError(CARGO_MESSAGES.checkFields);
      return;
    }
    setError('');
    void onSave(row);
  };

  const length = draft.length ?? 0;
  // The unit's volume only from sizes that are in range; otherwise "—".
  const sizes = [draft.length, round ? draft.length : draft.width, draft.height];
  const sizesValid =
    sizes.every((size) => size !== null && size >= MIN_SIZE && size <= MAX_SIZE) && SIZE_FIELDS.every((name) => !errors.refused.has(name));
  const volume = unitVolume({ ...draft, length, width: round ? length : (draft.width ?? 0), height: draft.height ?? 0 } as CargoItem);
  const kind = rotationKind({ ...draft } as CargoItem);
  const listed = simple && !advanced ? restrictions(draft, m) : [];
  const areaMax = (draft.length ?? 0) * (round ? (draft.length ?? 0) : (draft.width ?? 0));

  const rules = (
    <div className="cargo-form__rules" data-rules="" hidden={!advanced}>
      <fieldset className="cargo-form__group" disabled={disabled}>
        <legend>{translate('Поворот груза')}</legend>
        {(['horizontal', 'all'] as const).map((rotation) => (
          <label key={rotation} className="cargo-form__choice">
            <input
              type="radio"
              name={`${formId}-rotation`}
              checked={kind === rotation}
              disabled={choice === 'bucket'}
              onChange={() => update(withRotation(draft, rotation))}
            />
            {(rotation === 'horizontal' ? translate('Только в горизонтальной плоскости') : translate('В трёх плоскостях'))}
          </label>
        ))}
        <small className="cargo-form__hint">{translate(ROTATION_HINTS[choice])}</small>
      </fieldset>
      <label className="cargo-form__check">
        <input type="checkbox" checked={draft.stackable} disabled={disabled} onChange={(e) => set('stackable', e.target.checked)} />
        <span>{translate('Можно ставить сверху')}</span>
        <small className="cargo-form__hint">
          {(choice === 'roll' ? translate('Разрешить также опору верхнего рулона на пару нижних') : translate('Разрешить опору на это место'))}
        </small>
      </label>
      <label className="cargo-form__check">
        <input type="checkbox" checked={draft.floorOnly} disabled={disabled} onChange={(e) => set('floorOnly', e.target.checked)} />
        <span>{translate('Только на пол контейнера')}</span>
        <small className="cargo-form__hint">{translate('Не ставить этот груз на другое место')}</small>
      </label>
      <Field label={translate('Допустимый вес сверху')} error={shown('maxTopLoad')}>
        <MetricInput
          name="maxTopLoad"
          aria-invalid={errors.shown.has('maxTopLoad') || undefined}
          quantity="mass"
          value={draft.maxTopLoad ?? null}
          min={0}
          max={MAX_TOP_LOAD}
          step={0.1}
          disabled={disabled}
          placeholder={translate('Не подтверждён (m)')}
          onChange={(value) => set('maxTopLoad', value)}
        />
      </Field>
      <Field label={translate('Очередь выгрузки')} hint={translate('1 — первым')} error={shown('unloadOrder')}>
        <input
          name="unloadOrder"
          aria-invalid={errors.shown.has('unloadOrder') || undefined}
          type="number"
          min={0}
          max={99}
          step={1}
          disabled={disabled}
          value={draft.unloadOrder ?? 0}
          onChange={(e) => set('unloadOrder', e.target.value === '' ? 0 : Number(e.target.value))}
        />
      </Field>
      <p className="cargo-form__note">
        {translate(
          '0 — очередь не задана. Чтобы ограничить вес сверху, нужен известный вес верхнего груза. Штабелирование рулонов требует проверки крепления и противооткатных упоров.',
        )}
      </p>
      <details className="cargo-form__centre" open={centreOpen} onToggle={(e) => setCentreOpen(e.currentTarget.open)}>
        <summary>{translate('Центр тяжести и фактическая опора')}</summary>
        <label className="cargo-form__check">
          <input
            type="checkbox"
            checked={draft.massCenter !== undefined}
            disabled={disabled}
            onChange={(e) => update(withMassCenterKnown(draft, e.target.checked))}
          />
          <span>{translate('Центр тяжести известен')}</span>
          <small className="cargo-form__hint">{translate('Координаты от нижнего угла исходной упаковки, до поворота')}</small>
        </label>
        {draft.massCenter !== undefined ? (
          <div className="cargo-form__row">
            {AXES.map((axis) => {
              const bound = axis === 'x' ? draft.length : axis === 'y' ? (round ? draft.length : draft.width) : draft.height;
              return (
                <Field key={axis} label={translate('Центр тяжести {p0}', { p0: axis.toUpperCase() })} error={shown(`massCenter-${axis}`)}>
                  <MetricInput
                    name={`massCenter-${axis}`}
                    aria-invalid={errors.shown.has(`massCenter-${axis}`) || undefined}
                    quantity="length"
                    required
                    min={0}
                    max={bound ?? undefined}
                    step={0.1}
                    disabled={disabled}
                    value={draft.massCenter?.[axis] ?? 0}
                    onChange={(value) => update(withMassCenterAxis(draft, axis, value))}
                  />
                </Field>
              );
            })}
          </div>
        ) : null}
        <Field
          label={translate('Фактическая площадь опоры')}
          hint={translate('Для стоящей коробки: общая площадь опор или основания. Неизвестная площадь не заменяется размерами.')}
          error={shown('bearingArea')}
        >
          <MetricInput
            name="bearingArea"
            aria-invalid={errors.shown.has('bearingArea') || undefined}
            quantity="area"
            min={0.1}
            max={areaMax > 0 ? areaMax : undefined}
            step={0.1}
            disabled={disabled || !bearingAreaEnabled(draft)}
            placeholder={translate('Не подтверждена')}
            value={draft.bearingArea ?? null}
            onChange={(value) => update(withBearingArea(draft, value))}
          />
        </Field>
        <p className="cargo-form__note">
          {translate(
            'Центр тяжести пересчитывается при повороте. Для площади опоры выберите горизонтальный поворот; очистите площадь опоры перед сменой типа или разрешением переворота.',
          )}
        </p>
      </details>
      <fieldset className="cargo-form__group cargo-form__colors" disabled={disabled}>
        <legend>{translate('Цвет на плане')}</legend>
        {CARGO_PALETTE.map((color, index) => (
          <button
            key={color}
            type="button"
            className="cargo-form__color"
            style={{ background: color }}
            aria-label={translate('Цвет {p0}', { p0: index + 1 })}
            aria-pressed={draft.color === color}
            onClick={() => set('color', color)}
          />
        ))}
      </fieldset>
      <Field label={translate('Примечание')}>
        <textarea
          rows={2}
          maxLength={NOTE_LIMIT}
          disabled={disabled}
          placeholder={translate('Упаковка, особенности, инструкции…')}
          value={draft.note}
          onChange={(e) => set('note', e.target.value)}
        />
      </Field>
    </div>
  );

  return (
    <Modal title={(isNew ? translate('Добавить груз') : translate('Редактировать груз'))} onClose={onClose}>
      <form
        className="cargo-form"
        data-testid="cargo-form"
        noValidate
        onSubmit={submit}
        onInput={(event) => errors.follow(event.target)}
        onBlur={(event) => errors.follow(event.target, true)}
      >
        <Field label={translate('Название груза')} hint={simple ? translate('Коробки, ящики, бочки') : undefined} error={shown('name')}>
          <input
            ref={nameField}
            name="name"
            aria-invalid={errors.shown.has('name') || undefined}
            required
            maxLength={NAME_LIMIT}
            disabled={disabled}
            placeholder={translate('Например, станок LESITE #1')}
            value={draft.name}
            onChange={(e) => set('name', e.target.value)}
          />
        </Field>
        <div className="cargo-form__shapes" role="radiogroup" aria-label={translate('Форма груза')}>
          {SHAPES.map((shape) => (
            <label key={shape.id} className="cargo-form__choice">
              <input
                type="radio"
                name={`${formId}-shape`}
                value={shape.id}
                checked={choice === shape.id}
                disabled={disabled}
                onChange={() => update(withShape(draft, shape.id))}
              />
              {translate(shape.label)}
            </label>
          ))}
        </div>
        <div className="cargo-form__row">
          <Field label={(round ? translate('Диаметр') : translate('Длина'))} error={shown('length')}>
            <SizeInput name="length" disabled={disabled} value={draft.length} invalid={errors.shown.has('length')} onChange={(value) => update(withLength(draft, value))} />
          </Field>
          {round ? null : (
            <Field label={translate('Ширина')} error={shown('width')}>
              <SizeInput name="width" disabled={disabled} value={draft.width} invalid={errors.shown.has('width')} onChange={(value) => set('width', value)} />
            </Field>
          )}
          <Field label={(choice === 'roll' ? translate('Длина рулона') : translate('Высота'))} error={shown('height')}>
            <SizeInput name="height" disabled={disabled} value={draft.height} invalid={errors.shown.has('height')} onChange={(value) => set('height', value)} />
          </Field>
        </div>
        <div className="cargo-form__row">
          <Field label={translate('Количество (мест)')} error={shown('quantity')}>
            <input
              name="quantity"
              aria-invalid={errors.shown.has('quantity') || undefined}
              type="number"
              required
              min={1}
              max={MAX_QUANTITY}
              step={1}
              disabled={disabled || quantityLocked}
              value={Number.isNaN(draft.quantity) ? '' : draft.quantity}
              onChange={(e) => set('quantity', e.target.value === '' ? Number.NaN : Number(e.target.value))}
            />
          </Field>
          <Field label={translate('Вес одного места')} error={shown('weight')}>
            <MetricInput
              name="weight"
              aria-invalid={errors.shown.has('weight') || undefined}
              quantity="mass"
              min={0}
              step={0.1}
              disabled={disabled}
              placeholder={translate('Неизвестно')}
              value={draft.weight}
              onChange={(value) => set('weight', value)}
            />
          </Field>
        </div>
        <p className="cargo-form__summary">
          {translate('Объём одного места')}: <strong data-testid="unit-volume">{sizesValid ? m.n(volume, 'volume', 3) : '—'}</strong>
          {sizesValid ? ` ${m.u('volume')}` : null}
        </p>
        {simple ? (
          <button type="button" className="planner-button" aria-expanded={advanced} onClick={() => setAdvanced((open) => !open)}>
            {translate('Дополнительно')}
          </button>
        ) : (
          <h3 className="cargo-form__heading">{translate('Правила размещения')}</h3>
        )}
        {listed.length > 0 ? (
          <div className="cargo-form__restrictions" data-testid="restrictions">
            <p>{translate('Действуют ограничения размещения. Откройте «Дополнительно».')}</p>
            <ul>
              {listed.map((text) => (
                <li key={text}>{text}</li>
              ))}
            </ul>
          </div>
        ) : null}
        {simple && !advanced && choice === 'roll' ? (
          <p className="cargo-form__note">{translate('Погрузка рулонов требует проверки крепления груза и противооткатных упоров.')}</p>
        ) : null}
        {rules}
        {error !== '' ? (
          <p className="cargo-form__error" role="alert">
            {translate(error)}
          </p>
        ) : null}
        <div className="cargo-form__actions">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate('Отмена')}
          </button>
          <button type="submit" className="planner-button planner-button--primary" disabled={disabled}>
            {(isNew ? translate('Добавить груз') : translate('Сохранить изменения'))}
          </button>
        </div>
      </form>
    </Modal>
  );
}
