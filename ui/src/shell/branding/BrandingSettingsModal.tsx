// The company profile dialog: edits a copy of the profile, reads a chosen logo
// into a PNG, and hands a validated profile to the caller to store.
import { useEffect, useId, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { translate, msg } from '../../i18n';
import { Modal } from '../desktop';
import { readLogoFile as readLogoFileDefault, LOGO_MEDIA_TYPES } from './logo';
import { brandingTextLimits, defaultBranding, INVALID_BRANDING, validateBranding, type BrandingProfile, type BrandingTextField } from './profile';
import './branding.css';

export interface BrandingSettingsModalProps {
  /** The stored profile, laid over a new one; nothing for a new profile. */
  profile?: Partial<BrandingProfile> | null | undefined;
  /** Receives a validated profile; answers true when the workspace took it. */
  onSave: (profile: BrandingProfile) => boolean | Promise<boolean>;
  onClose: () => void;
  /** The logo reader; replaceable so a page test can hold a read open. */
  readLogoFile?: (file: File) => Promise<string>;
}

const SAVE_FAILED = msg('Не удалось сохранить профиль компании. Данные не изменены.');

const FIELDS: readonly (keyof BrandingProfile)[] = ['companyName', 'address', 'vatId', 'contact', 'logoDataUrl', 'accentColor', 'footer'];

/** A new profile with the given one's known fields laid over it. */
export function initialBrandingForm(profile: Partial<BrandingProfile> | null | undefined): BrandingProfile {
  const form: BrandingProfile = { ...defaultBranding };
  if (profile) {
    for (const field of FIELDS) {
      const value = profile[field];
      if (value !== undefined) (form as unknown as Record<string, unknown>)[field] = value;
    }
  }
  return form;
}

const errorText = (error: unknown) => translate(error instanceof Error && error.message !== '' ? error.message : INVALID_BRANDING);

export function BrandingSettingsModal({ profile, onSave, onClose, readLogoFile = readLogoFileDefault }: BrandingSettingsModalProps) {
  const [form, setForm] = useState<BrandingProfile>(() => initialBrandingForm(profile));
  const [alert, setAlert] = useState<string | null>(null);
  const [reading, setReading] = useState(false);
  const [saving, setSaving] = useState(false);
  // Only the latest logo choice counts; a newer choice, a removal or closing retires it.
  const readGeneration = useRef(0);
  const savingNow = useRef(false);
  const mounted = useRef(true);
  const ids = useId();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      readGeneration.current += 1;
    };
  }, []);

  const edit = (change: (current: BrandingProfile) => BrandingProfile) => {
    setForm(change);
    setAlert(null);
  };
  const setText = (field: BrandingTextField | 'accentColor') => (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => {
    const value = event.currentTarget.value;
    edit((current) => ({ ...current, [field]: value }));
  };

  const close = () => {
    if (savingNow.current) return;
    readGeneration.current += 1;
    onClose();
  };

  const chooseLogo = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Cleared so that choosing the same file again is a new choice.
    input.value = '';
    if (!file) return;
    const generation = ++readGeneration.current;
    setAlert(null);
    setReading(true);
    readLogoFile(file).then(
      (dataUrl) => {
        if (generation !== readGeneration.current || !mounted.current) return;
        setReading(false);
        setForm((current) => ({ ...current, logoDataUrl: dataUrl }));
      },
      (error: unknown) => {
        if (generation !== readGeneration.current || !mounted.current) return;
        setReading(false);
        setAlert(errorText(error));
      },
    );
  };

  const removeLogo = () => {
    readGeneration.current += 1;
    setReading(false);
    edit((current) => {
      const next = { ...current };
      delete next.logoDataUrl;
      return next;
    });
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (savingNow.current || reading) return;
    let valid: BrandingProfile;
    try {
      valid = validateBranding(form);
    } catch (error) {
      setAlert(errorText(error));
      return;
    }
    savingNow.current = true;
    setSaving(true);
    setAlert(null);
    let saved = false;
    try {
      saved = await onSave(valid);
      if (!saved && mounted.current) setAlert(translate(SAVE_FAILED));
    } catch (error) {
      if (mounted.current) setAlert(errorText(error));
    } finally {
      savingNow.current = false;
      if (mounted.current) setSaving(false);
    }
    // The caller may have closed the dialog itself on success.
    if (saved && mounted.current) onClose();
  };

  const id = (name: string) => `${ids}-${name}`;
  const limit = (field: BrandingTextField) => brandingTextLimits[field].maxLength;
  const busy = saving || reading;
  const saveLabel = saving ? translate('Сохранение…') : reading ? translate('Обработка логотипа…') : translate('Сохранить профиль компании');

  return (
    <Modal title={translate('Профиль компании')} onClose={close} wide>
      <form className="branding-form" onSubmit={submit} noValidate>
        <fieldset className="branding-form__fields" disabled={saving}>
          <label className="branding-form__field" htmlFor={id('name')}>
            <span>{translate('Название компании')}</span>
            <input id={id('name')} type="text" value={form.companyName} maxLength={limit('companyName')} onChange={setText('companyName')} />
          </label>
          <label className="branding-form__field" htmlFor={id('address')}>
            <span>{translate('Адрес компании')}</span>
            <textarea id={id('address')} rows={3} value={form.address} maxLength={limit('address')} onChange={setText('address')} />
          </label>
          <div className="branding-form__pair">
            <label className="branding-form__field" htmlFor={id('vat')}>
              <span>{translate('ИНН / налоговый номер')}</span>
              <input id={id('vat')} type="text" value={form.vatId} maxLength={limit('vatId')} onChange={setText('vatId')} />
            </label>
            <label className="branding-form__field" htmlFor={id('contact')}>
              <span>{translate('Контакты компании')}</span>
              <textarea id={id('contact')} rows={2} value={form.contact} maxLength={limit('contact')} onChange={setText('contact')} />
            </label>
          </div>
          <div className="branding-form__logo">
            {form.logoDataUrl ? <img className="branding-form__preview" src={form.logoDataUrl} alt={translate('Предпросмотр логотипа')} /> : null}
            <div className="branding-form__logo-controls">
              <label className="branding-form__field" htmlFor={id('logo')}>
                <span>{translate('Логотип компании')}</span>
                <input
                  id={id('logo')}
                  type="file"
                  accept={LOGO_MEDIA_TYPES.join(',')}
                  disabled={busy}
                  aria-describedby={id('logo-hint')}
                  onChange={chooseLogo}
                />
              </label>
              <p id={id('logo-hint')} className="branding-form__hint">
                {translate('PNG, JPEG или WebP, до 256 КБ и 2048 × 2048 пикселей. SVG не поддерживается.')}
              </p>
              {form.logoDataUrl ? (
                <button type="button" className="branding-form__secondary" disabled={busy} onClick={removeLogo}>
                  {translate('Удалить логотип')}
                </button>
              ) : null}
            </div>
          </div>
          <label className="branding-form__field branding-form__field--color" htmlFor={id('color')}>
            <span>{translate('Фирменный цвет')}</span>
            <input id={id('color')} type="color" value={form.accentColor} onChange={setText('accentColor')} />
          </label>
          <label className="branding-form__field" htmlFor={id('footer')}>
            <span>{translate('Текст нижнего колонтитула PDF')}</span>
            <textarea id={id('footer')} rows={2} value={form.footer} maxLength={limit('footer')} onChange={setText('footer')} />
          </label>
        </fieldset>
        {alert !== null ? (
          <p className="branding-form__alert" role="alert">
            {alert}
          </p>
        ) : null}
        <div className="branding-form__actions">
          <button type="button" className="branding-form__secondary" disabled={saving} onClick={close}>
            {translate('Отмена')}
          </button>
          <button type="submit" className="branding-form__primary" disabled={busy}>
            {saveLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}
