// What every part of the editor's view reads: the controller, its state and
// derived values, and the length formatting of the current unit system.
import { translate, useLocale } from '../i18n';
import { formatQuantity, unitLabel, useUnitSystem, type UnitSystem } from '../units';
import type { Derived, EditorController, PanelState } from './controller';

export interface PanelView {
  readonly ctl: EditorController;
  readonly state: PanelState;
  readonly derived: Derived;
  readonly system: UnitSystem;
  /** A length in the current system, without its unit. */
  readonly len: (value: number) => string;
  readonly unit: string;
  /** Length × width × height with the unit. */
  readonly size: (s: { length: number; width: number; height: number }) => string;
  readonly walking: boolean;
  readonly adding: boolean;
  readonly valid: boolean;
  readonly canApply: boolean;
  readonly walkHint: string;
}

export function usePanelView(ctl: EditorController, state: PanelState): PanelView {
  const props = ctl.current;
  const derived = ctl.derived();
  const system = useUnitSystem();
  const locale = useLocale();
  const len = (value: number) =>
    formatQuantity(value, 'length', system, { locale, maximumFractionDigits: system === 'imperial' ? 3 : 1, withUnit: false });
  const unit = translate(unitLabel('length', system));
  const size = (s: { length: number; width: number; height: number }) => `${len(s.length)} × ${len(s.width)} × ${len(s.height)} ${unit}`;
  const { preview, locked } = derived;
  const valid = preview?.valid === true;
  return {
    ctl,
    state,
    derived,
    system,
    len,
    unit,
    size,
    walking: state.view === 'firstPerson',
    adding: state.mode === 'add',
    valid,
    canApply: !props.disabled && !locked && valid && preview?.changed === true,
    walkHint: translate('WASD — движение · Q/E — высота · Правая кнопка — обзор · R — поворот'),
  };
}

/** An engine message of several lines, each line translated. */
export function translatedLines(text: string): string {
  return text
    .split('\n')
    .map((line) => translate(line))
    .join('\n');
}
