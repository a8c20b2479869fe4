// Axle models and balance profiles as the editors change them. The defaults
// come from the engine; only a catalogue sea container may use the CTU profile.
import type { AxleModel, ContainerBalanceProfile, Equipment, PlanningEngine } from '../../engine';

type Catalogue = Pick<PlanningEngine, 'findCatalogPreset'>;

/** The body of the default axle model when the vehicle's length says nothing. */
const FALLBACK_LENGTH = 1360;

export function isCatalogSeaContainer(engine: Catalogue, vehicle: Equipment): boolean {
  return engine.findCatalogPreset(vehicle.preset)?.category === 'sea';
}

export function defaultAxlesFor(engine: Pick<PlanningEngine, 'defaultAxleModel'>, vehicle: Equipment): AxleModel {
  return engine.defaultAxleModel('semitrailer', vehicle.length > 0 ? vehicle.length : FALLBACK_LENGTH);
}

/** A new kind keeps the values; only a semitrailer has a tractor. */
export function withAxleKind(axles: AxleModel, kind: AxleModel['kind']): AxleModel {
  const { tractor, ...rest } = axles;
  return kind === 'semitrailer' && tractor !== undefined ? { ...rest, kind, tractor } : { ...rest, kind };
}

export function balanceChoices(engine: Catalogue, vehicle: Equipment): readonly ContainerBalanceProfile['profile'][] {
  return isCatalogSeaContainer(engine, vehicle) ? ['ctu-2014', 'custom'] : ['custom'];
}

export function defaultBalanceFor(engine: Catalogue & Pick<PlanningEngine, 'defaultBalanceProfile'>, vehicle: Equipment): ContainerBalanceProfile {
  return engine.defaultBalanceProfile(isCatalogSeaContainer(engine, vehicle) ? 'ctu-2014' : 'custom');
}

/** Another kind of profile with the same tare. */
export function withBalanceKind(
  engine: Pick<PlanningEngine, 'defaultBalanceProfile'>,
  profile: ContainerBalanceProfile,
  kind: ContainerBalanceProfile['profile'],
): ContainerBalanceProfile {
  return { ...engine.defaultBalanceProfile(kind), tareWeight: profile.tareWeight, tareCenter: profile.tareCenter };
}
