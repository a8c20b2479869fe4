import { translate, useLocale } from '../i18n';

/** Shown while the scene's code loads. */
export function SceneLoading() {
  useLocale();
  return (
    <div className="scene-loading" role="status">
      {translate('Подготовка 3D-плана…')}
    </div>
  );
}
