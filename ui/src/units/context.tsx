import { createContext, useCallback, useContext, useMemo, type ReactNode } from 'react';
import { translate, useLocale, type TranslateParams } from '../i18n';
import { measurementTextWith } from './measurement-text';
import { formatQuantity, unitLabel, type Quantity, type UnitSystem } from './units';

const UnitSystemContext = createContext<UnitSystem | undefined>(undefined);

export function UnitSystemProvider({ value, children }: { value: UnitSystem | null | undefined; children?: ReactNode }) {
  return <UnitSystemContext.Provider value={value ?? undefined}>{children}</UnitSystemContext.Provider>;
}

export function useUnitSystem(): UnitSystem {
  return useContext(UnitSystemContext) ?? 'metric';
}

export function measurementText(source: string, params: TranslateParams | undefined, system: UnitSystem): string {
  return measurementTextWith(translate, source, params, system);
}

export interface Measurements {
  system: UnitSystem;
  n: (value: number | null | undefined, quantity?: Quantity, digits?: number) => string;
  u: (quantity?: Quantity) => string;
  text: (source: string, params?: TranslateParams) => string;
}

export function useMeasurements(system?: UnitSystem): Measurements {
  const fromContext = useUnitSystem();
  const current = system ?? fromContext;
  const locale = useLocale();
  const n = useCallback(
    (value: number | null | undefined, quantity: Quantity = 'length', digits = 2) =>
      formatQuantity(value, quantity, current, { locale, maximumFractionDigits: digits, withUnit: false }),
    [current, locale],
  );
  const u = useCallback((quantity: Quantity = 'length') => translate(unitLabel(quantity, current)), [current, locale]);
  const text = useCallback((source: string, params?: TranslateParams) => measurementText(source, params, current), [current, locale]);
  return useMemo(() => ({ system: current, n, u, text }), [current, n, u, text]);
}
