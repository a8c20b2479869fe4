// On-screen controls of the walk-through. They reach the camera only through
// events on the scene's canvas, so any control outside the canvas could drive
// it the same way.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { translate, useLocale } from '../../i18n';
import { PLACE_EVENT, WALK_EVENT, type MoveAction, type WalkEventDetail } from './input';
import './FirstPersonOverlay.css';

export interface FirstPersonOverlayProps {
  /** The editor is in add mode. */
  readonly adding?: boolean;
  /** The ghost is valid and the editor may act. */
  readonly canPlace?: boolean;
  /** The crosshair has a usable target. */
  readonly aimed?: boolean;
  /** Otherwise the place button sends the place event to the canvas. */
  readonly onPlace?: (() => void) | undefined;
}

function useStageCanvas(root: HTMLElement | null): HTMLCanvasElement | null {
  const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
  useEffect(() => {
    const stage = root?.closest('.scene-stage');
    if (!stage) return;
    const look = () => setCanvas(stage.querySelector('canvas'));
    look();
    // The canvas appears once the scene's code has loaded.
    const observer = new MutationObserver(look);
    observer.observe(stage, { childList: true, subtree: true });
    return () => observer.disconnect();
  }, [root]);
  return canvas;
}

interface PadButton {
  readonly action: MoveAction;
  readonly icon: string;
  readonly column: number;
  readonly row: number;
}

const PAD: readonly PadButton[] = [
  { action: 'forward', icon: '▲', column: 2, row: 1 },
  { action: 'left', icon: '◀', column: 1, row: 2 },
  { action: 'backward', icon: '▼', column: 2, row: 2 },
  { action: 'right', icon: '▶', column: 3, row: 2 },
  { action: 'up', icon: '⤒', column: 4, row: 1 },
  { action: 'down', icon: '⤓', column: 4, row: 2 },
];

function padLabel(action: MoveAction): string {
  // Literal keys, so the catalogue check finds them.
  switch (action) {
    case 'forward':
      return translate('Вперёд');
    case 'backward':
      return translate('Назад');
    case 'left':
      return translate('Сместиться влево');
    case 'right':
      return translate('Сместиться вправо');
    case 'up':
      return translate('Сместиться вверх');
    case 'down':
      return translate('Сместиться вниз');
  }
}

export function FirstPersonOverlay({ adding = false, canPlace = false, aimed = false, onPlace }: FirstPersonOverlayProps) {
  useLocale();
  const [root, setRoot] = useState<HTMLDivElement | null>(null);
  const canvas = useStageCanvas(root);
  const [locked, setLocked] = useState(false);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  canvasRef.current = canvas;

  const send = useCallback((detail: WalkEventDetail) => {
    canvasRef.current?.dispatchEvent(new CustomEvent(WALK_EVENT, { detail }));
  }, []);

  useEffect(() => {
    if (!canvas) return;
    const onChange = () => setLocked(document.pointerLockElement === canvas);
    onChange();
    document.addEventListener('pointerlockchange', onChange);
    return () => document.removeEventListener('pointerlockchange', onChange);
  }, [canvas]);

  // No movement stays held through the keyboard; none outlives the overlay.
  useEffect(() => {
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key === ' ' || event.key === 'Enter') send({ action: 'stop' });
    };
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keyup', onKeyUp);
      send({ action: 'stop' });
    };
  }, [send]);

  const press = (action: MoveAction) => {
    canvasRef.current?.focus();
    send({ action, active: true });
  };
  const release = (action: MoveAction) => send({ action, active: false });

  const place = () => {
    if (onPlace) onPlace();
    else canvasRef.current?.dispatchEvent(new Event(PLACE_EVENT));
  };

  const crosshairTone = adding && aimed ? (canPlace ? ' first-person-crosshair--ok' : ' first-person-crosshair--blocked') : '';
  return (
    <div ref={setRoot} className="first-person-overlay" role="group" aria-label={translate('Управление видом от первого лица')} hidden={canvas === null}>
      <div className={`first-person-crosshair${crosshairTone}`} aria-hidden="true" />
      <div className="first-person-toolbar">
        <button type="button" aria-pressed={locked} onClick={() => send({ action: 'look' })}>
          {locked ? translate('Esc — отпустить мышь') : translate('Осмотреться')}
        </button>
        <button type="button" onClick={() => send({ action: 'reset' })}>
          {translate('Вернуться к дверям')}
        </button>
        {adding && (
          <button type="button" className="first-person-place" disabled={!(canPlace && aimed)} onClick={place}>
            {translate('Поставить в прицел')}
          </button>
        )}
        {adding && !aimed && <span className="first-person-hint">{translate('Наведите прицел на пол или груз')}</span>}
      </div>
      <div className="first-person-pad" role="group" aria-label={translate('Движение камеры')}>
        {PAD.map((b) => (
          <button
            key={b.action}
            type="button"
            aria-label={padLabel(b.action)}
            title={padLabel(b.action)}
            style={{ gridColumn: b.column, gridRow: b.row }}
            onPointerDown={(event: ReactPointerEvent<HTMLButtonElement>) => {
              if (event.pointerType !== 'touch' && event.button !== 0) return;
              event.preventDefault();
              try {
                event.currentTarget.setPointerCapture(event.pointerId);
              } catch {
                // Without capture the release still ends the press.
              }
              press(b.action);
            }}
            onPointerUp={() => release(b.action)}
            onPointerCancel={() => release(b.action)}
            onLostPointerCapture={() => release(b.action)}
            onBlur={() => release(b.action)}
            onKeyDown={(event: ReactKeyboardEvent<HTMLButtonElement>) => {
              if (event.key !== ' ' && event.key !== 'Enter') return;
              event.preventDefault();
              if (!event.repeat) send({ action: b.action, active: true });
            }}
            onKeyUp={(event: ReactKeyboardEvent<HTMLButtonElement>) => {
              if (event.key === ' ' || event.key === 'Enter') release(b.action);
            }}
          >
            <span aria-hidden="true">{b.icon}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
