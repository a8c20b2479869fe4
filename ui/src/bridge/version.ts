import { REQUIRED_CONTRACT } from './contract';

const THREE_NUMBERS = /^(\d+)\.(\d+)\.(\d+)$/;

function parts(version: string): [number, number, number] | null {
  const match = THREE_NUMBERS.exec(version);
  if (!match) return null;
  const numbers = match.slice(1).map(Number);
  if (!numbers.every(Number.isSafeInteger)) return null;
  return numbers as [number, number, number];
}

// Same major; a newer minor, or the same minor with at least the patch.
export function isContractCompatible(version: string, required: string = REQUIRED_CONTRACT): boolean {
  const host = parts(version);
  const wanted = parts(required);
  if (!host || !wanted) return false;
  if (host[0] !== wanted[0]) return false;
  return host[1] > wanted[1] || (host[1] === wanted[1] && host[2] >= wanted[2]);
}

const RELEASE = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$/;

export function releaseChannel(version: string): 'stable' | 'preview' {
  return RELEASE.test(version) ? 'stable' : 'preview';
}
