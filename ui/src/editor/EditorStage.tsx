// The editor's main column: the body's name and size, the scene with its
// pointer editing and walk-through, the status line, the camera toolbar and
// the hint for what the pointer does now.
import { lazy, Suspense, type RefObject } from 'react';
import { msg, translate } from '../i18n';
import { Scene, SceneLoading } from '../scene';
import { MAX_ZOOM, MIN_ZOOM } from './controller';
import type { PanelView } from './panel-view';
import type { EditorView } from './preferences';

// Pointer editing and the walk-through draw with three.js: loaded with the scene, on first use.
const ManipulationLayer = lazy(() => import('../scene/manipulation').then((m) => ({ default: m.ManipulationLayer })));
const FirstPersonCamera = lazy(() => import('../scene/walk').then((m) => ({ default: m.FirstPersonCamera })));
const FirstPersonOverlay = lazy(() => import('../scene/walk').then((m) => ({ default: m.FirstPersonOverlay })));

const VIEWS: readonly [EditorView, string][] = [
  ['perspective', msg('Перспектива')],
  ['top', msg('Сверху')],
  ['side', msg('Сбоку')],
  ['door', msg('Со стороны двери')],
  ['firstPerson', msg('От первого лица')],
];

export function EditorStage({ view, viewportRef }: { view: PanelView; viewportRef?: RefObject<HTMLDivElement | null> | undefined }) {
  const { ctl, state, derived, system, len, size, walking, adding, valid, walkHint } = view;
  const props = ctl.current;
  const { ghost, locked, body } = derived;

  let status: string;
  if (props.disabled) status = translate('Дождитесь окончания сохранения и повторите изменение.');
  else if (walking && adding && !state.aimed) status = translate('Наведите прицел на пол или груз');
  else if (ghost !== null) {
    if (locked) status = translate('Груз закреплён');
    else if (valid) status = adding ? translate('Щёлкните, чтобы разместить груз') : translate('Положение допустимо');
    else status = translate('Груз здесь не помещается');
  } else status = adding ? translate('Выберите груз из списка') : translate('Выберите груз в сцене');

  let hint: string;
  if (walking) hint = walkHint;
  else if (adding) hint = translate('Левая кнопка — поставить блок · R — поворот · Правая кнопка — камера');
  else if (state.dragging) hint = translate('Отпустите груз, затем примените его положение');
  else if (state.tool === 'surface') hint = translate('Щёлкните по полу или по верхней грани другого грузового места');
  else hint = translate('Перетащите выбранный груз · Правая кнопка мыши — камера · Колесо — масштаб');

  const badge =
    system === 'imperial' ? translate('Сетка {p0} in', { p0: len(state.step) }) : translate('Сетка {p0} см', { p0: len(state.step) });

  return (
    <div className="editor-main">
      <div className="editor-topline">
        <strong className="editor-body-name">{props.bodyName?.(body) ?? body.name}</strong>
        <span className="editor-body-size">{size(body)}</span>
        <span className="editor-grid-badge">{badge}</span>
      </div>
      <div
        className="editor-viewport"
        ref={viewportRef}
        tabIndex={-1}
        aria-label={translate('Область 3D-редактирования')}
        onPointerDown={(event) => (event.currentTarget as HTMLElement).focus({ preventScroll: true })}
      >
        <Suspense fallback={<SceneLoading />}>
          <Scene
            equipment={body}
            cargo={props.project.cargo}
            placements={derived.placements}
            selected={adding ? null : props.selected}
            selectedCargo={null}
            onSelect={props.onSelect}
            view={state.view}
            onAimChange={ctl.setAimed}
            labels={false}
            measure
            reset={state.reset}
            zoom={state.zoom}
            unitSystem={system}
            unitSelector={false}
            editor={ctl.sceneEditor()}
            canvasChildren={
              <Suspense fallback={null}>
                <ManipulationLayer aimed={state.aimed} />
              </Suspense>
            }
            firstPerson={
              <Suspense fallback={null}>
                <FirstPersonCamera />
              </Suspense>
            }
            overlay={
              walking ? (
                <Suspense fallback={null}>
                  <FirstPersonOverlay adding={adding} aimed={state.aimed} canPlace={!props.disabled && valid} />
                </Suspense>
              ) : undefined
            }
          />
        </Suspense>
        <div
          className="editor-canvas-status"
          role="status"
          data-state={ghost === null ? undefined : valid && !locked ? 'valid' : 'invalid'}
        >
          {status}
        </div>
      </div>
      <div className="editor-toolbar">
        <div className="editor-views" role="group">
          {VIEWS.map(([view, label]) => (
            <button key={view} type="button" className="btn" aria-pressed={state.view === view} onClick={() => ctl.setView(view)}>
              {translate(label)}
            </button>
          ))}
        </div>
        <div className="editor-actions">
          <button type="button" className="btn" disabled={state.zoom >= MAX_ZOOM} onClick={() => ctl.zoomBy(1)}>
            {translate('Приблизить')}
          </button>
          <button type="button" className="btn" disabled={state.zoom <= MIN_ZOOM} onClick={() => ctl.zoomBy(-1)}>
            {translate('Отдалить')}
          </button>
          <button type="button" className="btn" onClick={ctl.resetCamera}>
            {translate('Сбросить камеру')}
          </button>
          <button type="button" className="btn" aria-pressed={state.expanded} onClick={ctl.toggleExpanded}>
            {state.expanded ? translate('Свернуть редактор') : translate('Развернуть редактор')}
          </button>
        </div>
      </div>
      <p className="editor-hint">{hint}</p>
    </div>
  );
}
