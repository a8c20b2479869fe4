// What the app hands to the cargo tab and its dialogs: its write
// ports and whether editing is blocked (the session's state, which the store
// does not hold).
import { createContext, useContext } from 'react';
import type { WritePorts } from '../state';

export interface CargoTabValue {
  readonly ports: WritePorts;
  readonly editBlocked: boolean;
}

const CargoTabContext = createContext<CargoTabValue | null>(null);

export const CargoTabProvider = CargoTabContext.Provider;

export function useCargoTab(): CargoTabValue {
  const value = useContext(CargoTabContext);
  if (!value) throw new Error('The cargo tab needs the write ports of the app.');
  return value;
}
