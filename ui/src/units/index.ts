// Units: stored values stay metric; conversion, formatting, parsing and the
// number field work at the edge of the interface.
export {
  quantities,
  imperialFactors,
  toDisplayUnits,
  fromDisplayUnits,
  unitLabel,
  unitStep,
  formatQuantity,
  formatQuantityInput,
  numberFormat,
  parseQuantityInput,
  type UnitSystem,
  type Quantity,
  type FormatQuantityOptions,
  type FormatQuantityInputOptions,
  type ParsedQuantity,
} from './units';
export { replaceUnitWords, measurementTextWith } from './measurement-text';
export { UnitSystemProvider, useUnitSystem, useMeasurements, measurementText, type Measurements } from './context';
export { MetricInput, type MetricInputProps } from './MetricInput';
