// The vehicle list the equipment form edits: one body per vehicle, each with
// count 1. A change of the body's sizes makes it a custom body and drops the
// axle model and balance profile, which were measured for the old body.
import { canonicalJson, containerAt, type AxleModel, type ContainerBalanceProfile, type Equipment, type Project, type TransportCatalogEntry } from '../../engine';
import { msg } from '../../i18n';

export const MAX_VEHICLES = 10;
/** The catalogue's name of the custom body. */
export const CUSTOM_NAME = msg('Свой транспорт');
export const COUNT_MESSAGE = msg('Количество транспорта: от 1 до 10');

/** The sizes whose change makes a body custom. */
export const SIZE_FIELDS = ['length', 'width', 'height', 'doorWidth', 'doorHeight', 'payload'] as const;
export type SizeField = (typeof SIZE_FIELDS)[number];

export type EditTarget = 'all' | number;

/** The body without its axle model and balance profile. */
export function withoutModels(vehicle: Equipment): Equipment {
  const { axles: _axles, containerBalance: _balance, ...rest } = vehicle;
  return rest;
}

const single = (vehicle: Equipment): Equipment => ({ ...structuredClone(vehicle), count: 1 });

/** One body per vehicle of the project, each a copy with count 1. */
export function vehiclesOf(project: Project): Equipment[] {
  return Array.from({ length: project.equipment.count }, (_, index) => single(containerAt(project, index)));
}

/**
 * The vehicle list for a new count: the first vehicles kept, new places
 * filled with the last vehicle without its axle model and balance profile.
 */
export function resizeContainers(vehicles: readonly Equipment[], count: number): Equipment[] {
  const last = vehicles.at(-1);
  if (last === undefined || !Number.isInteger(count) || count < 1 || count > MAX_VEHICLES) throw new Error(COUNT_MESSAGE);
  return Array.from({ length: count }, (_, index) => {
    const kept = vehicles[index];
    return kept === undefined ? single(withoutModels(last)) : single(kept);
  });
}

/** The list with `change` applied to every vehicle (target `all`) or to the target only. */
export function applyToTarget(vehicles: readonly Equipment[], target: EditTarget, change: (vehicle: Equipment) => Equipment): Equipment[] {
  return vehicles.map((vehicle, index) => (target === 'all' || target === index ? { ...change(vehicle), count: 1 } : vehicle));
}

/** A new size: the body becomes custom and loses its models. */
export function withSize(vehicle: Equipment, field: SizeField, value: number): Equipment {
  return { ...withoutModels(vehicle), [field]: value, preset: 'custom', name: CUSTOM_NAME };
}

export function withGap(vehicle: Equipment, gap: number): Equipment {
  return { ...vehicle, gap };
}

/** Null removes the limit. */
export function withFloorPressure(vehicle: Equipment, limit: number | null): Equipment {
  const { floorPressureLimit: _old, ...rest } = vehicle;
  return limit === null ? rest : { ...rest, floorPressureLimit: limit };
}

export function withAxles(vehicle: Equipment, axles: AxleModel | undefined): Equipment {
  const { axles: _old, ...rest } = vehicle;
  return axles === undefined ? rest : { ...rest, axles };
}

export function withBalance(vehicle: Equipment, profile: ContainerBalanceProfile | undefined): Equipment {
  const { containerBalance: _old, ...rest } = vehicle;
  return profile === undefined ? rest : { ...rest, containerBalance: profile };
}

/** A catalogue body in place of the vehicle, keeping only its gap. */
export function withPreset(vehicle: Equipment, preset: Equipment): Equipment {
  const { floorPressureLimit: _limit, ...body } = withoutModels(structuredClone(preset));
  return { ...body, gap: vehicle.gap, count: 1 };
}

/** The custom tile: the sizes stay; a balance profile survives only on a body that was custom already. */
export function withCustomBody(vehicle: Equipment): Equipment {
  const base = vehicle.preset === 'custom' ? vehicle : withBalance(vehicle, undefined);
  return { ...base, preset: 'custom', name: CUSTOM_NAME };
}

/** What saving writes: vehicle 0 with the count, and the full list. */
export function savedEquipment(vehicles: readonly Equipment[]): { equipment: Equipment; containers: Equipment[] } {
  const first = vehicles[0];
  if (first === undefined) throw new Error(COUNT_MESSAGE);
  return { equipment: { ...first, count: vehicles.length }, containers: vehicles.map((vehicle) => ({ ...vehicle, count: 1 })) };
}

/** Whether the vehicles are not all the same body (compared without their count). */
export function vehiclesDiffer(vehicles: readonly Equipment[]): boolean {
  const key = (vehicle: Equipment) => canonicalJson({ ...vehicle, count: 0 });
  const first = vehicles[0];
  return first !== undefined && vehicles.some((vehicle) => key(vehicle) !== key(first));
}

export const QUICK_PRESETS = ['20dc', '40dc', '40hc', 'van', 'truck'] as const;

/** Whether the body has all six sizes of the catalogue entry. */
export function sameSizes(vehicle: Equipment, preset: Equipment): boolean {
  return SIZE_FIELDS.every((field) => vehicle[field] === preset[field]);
}

/**
 * Whether the simple presentation opens its details at the start: the
 * vehicles differ, or vehicle 0 is anything but an unchanged quick preset
 * without gap, floor pressure limit, axle model or balance profile.
 */
export function detailsStartOpen(vehicles: readonly Equipment[], catalog: readonly TransportCatalogEntry[]): boolean {
  const first = vehicles[0];
  if (first === undefined) return false;
  if (vehiclesDiffer(vehicles)) return true;
  const quick = (QUICK_PRESETS as readonly string[]).includes(first.preset)
    ? catalog.find((entry) => entry.equipment.preset === first.preset)
    : undefined;
  if (quick === undefined || !sameSizes(first, quick.equipment)) return true;
  return first.gap > 0 || first.floorPressureLimit !== undefined || first.axles !== undefined || first.containerBalance !== undefined;
}

export type ReferenceStatus = 'modified' | 'reference' | 'typical' | 'custom';

/** The reference panel's status of a vehicle against its catalogue entry. */
export function referenceStatus(vehicle: Equipment, entry: TransportCatalogEntry | undefined): ReferenceStatus {
  if (entry === undefined) return 'custom';
  if (!sameSizes(vehicle, entry.equipment)) return 'modified';
  return entry.status === 'reference' ? 'reference' : 'typical';
}
