import { useEffect, useMemo, useRef } from 'react';
import { useFrame, useThree } from '@react-three/fiber';
import { CanvasTexture, OrthographicCamera, PerspectiveCamera, SRGBColorSpace, Vector3, type Sprite } from 'three';
import { drawLabel, labelScreenShare, needsChineseFont, LABEL_FONT } from './label-picture';
import type { Vec3 } from './frame';

export interface LabelProps {
  readonly text: string;
  readonly position: Vec3;
  readonly selected?: boolean;
  readonly background?: string | undefined;
  /** Picture anchored at its bottom edge (unit labels) rather than its centre. */
  readonly anchorBottom?: boolean;
}

const scratch = new Vector3();

/** A camera-facing text drawn over everything, at a fixed on-screen size. */
export function Label({ text, position, selected = false, background, anchorBottom = false }: LabelProps) {
  const sprite = useRef<Sprite>(null);
  const invalidate = useThree((s) => s.invalidate);
  const picture = useMemo(() => {
    const canvas = document.createElement('canvas');
    const size = drawLabel(canvas, text, { selected, background });
    const texture = new CanvasTexture(canvas);
    texture.colorSpace = SRGBColorSpace;
    return { canvas, texture, size };
  }, [text, selected, background]);

  useEffect(() => () => picture.texture.dispose(), [picture]);

  useEffect(() => {
    if (!needsChineseFont(text) || typeof document === 'undefined' || !document.fonts) return;
    let live = true;
    document.fonts.load(LABEL_FONT, text).then(
      () => {
        if (!live) return;
        picture.size = drawLabel(picture.canvas, text, { selected, background });
        picture.texture.needsUpdate = true;
        invalidate();
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [picture, text, selected, background, invalidate]);

  useFrame(({ camera, size }) => {
    const object = sprite.current;
    if (!object) return;
    let metresPerPixel: number;
    if ((camera as OrthographicCamera).isOrthographicCamera) {
      metresPerPixel = 1 / (camera as OrthographicCamera).zoom;
    } else {
      const perspective = camera as PerspectiveCamera;
      const distance = object.getWorldPosition(scratch).distanceTo(camera.position);
      metresPerPixel = (2 * distance * Math.tan((perspective.fov * Math.PI) / 360)) / (size.height * perspective.zoom);
    }
    const share = labelScreenShare(selected) * metresPerPixel;
    object.scale.set(picture.size.width * share, picture.size.height * share, 1);
  });

  return (
    <sprite ref={sprite} position={position as [number, number, number]} renderOrder={1000} center={anchorBottom ? [0.5, 0] : [0.5, 0.5]} raycast={() => null}>
      <spriteMaterial map={picture.texture} depthTest={false} depthWrite={false} transparent toneMapped={false} />
    </sprite>
  );
}
