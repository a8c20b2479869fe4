// The layout quality figures of one plan, as the checks, the layout review
// and the history show them.
import type { LayoutQuality } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import { useMeasurements, type UnitSystem } from '../../units';

export interface QualityMetricsProps {
  readonly quality: LayoutQuality;
  readonly unitSystem?: UnitSystem | undefined;
}

const TEXTS = {
  placed: msg('Размещено'),
  units: msg('{p0} мест'),
  centerHeight: msg('Высота центра тяжести груза'),
  unknown: msg('Неизвестно'),
  stacked: msg('На верхних ярусах'),
  stackedMass: msg('/ {p0} кг'),
  floorRectangle: msg('Свободный прямоугольник пола'),
  loadingBlocked: msg('Прямая подача не подтверждена'),
};

export function QualityMetrics({ quality, unitSystem }: QualityMetricsProps) {
  useLocale();
  const measures = useMeasurements(unitSystem);
  const rows: [string, string, string][] = [
    ['placed', TEXTS.placed, translate(TEXTS.units, { p0: quality.placed })],
    [
      'centerHeight',
      TEXTS.centerHeight,
      quality.centerHeight === null ? translate(TEXTS.unknown) : `${measures.n(quality.centerHeight)} ${measures.u()}`,
    ],
    [
      'stacked',
      TEXTS.stacked,
      translate(TEXTS.units, { p0: quality.stacked }) +
        (quality.stackedMass === null ? '' : ` ${measures.text(TEXTS.stackedMass, { p0: measures.n(quality.stackedMass, 'mass') })}`),
    ],
    ['largestFloorRectangle', TEXTS.floorRectangle, `${measures.n(quality.largestFloorRectangle, 'floorArea', 2)} ${measures.u('floorArea')}`],
    ['loadingBlocked', TEXTS.loadingBlocked, translate(TEXTS.units, { p0: quality.loadingBlocked })],
  ];
  return (
    <dl className="plan-quality">
      {rows.map(([key, label, value]) => (
        <div key={key} className="plan-quality__row" data-metric={key}>
          <dt>{translate(label)}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}
