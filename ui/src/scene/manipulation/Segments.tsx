import { useEffect, useMemo } from 'react';
import { BufferGeometry, Float32BufferAttribute } from 'three';
import type { Segment } from './ghost';

/** Thin straight lines, never picked, drawn over the units like the ghost. */
export function Segments({ segments, color, opacity = 1 }: { segments: readonly Segment[]; color: string; opacity?: number }) {
  const geometry = useMemo(() => {
    const g = new BufferGeometry();
    g.setAttribute('position', new Float32BufferAttribute(segments.flatMap((s) => [s.from.x, s.from.y, s.from.z, s.to.x, s.to.y, s.to.z]), 3));
    return g;
  }, [segments]);
  useEffect(() => () => geometry.dispose(), [geometry]);
  if (segments.length === 0) return null;
  return (
    <lineSegments geometry={geometry} raycast={() => null} renderOrder={900}>
      <lineBasicMaterial color={color} transparent opacity={opacity} depthTest={false} depthWrite={false} />
    </lineSegments>
  );
}
