import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n';
import { BrandingSettingsModal, initialBrandingForm } from './BrandingSettingsModal';
import { defaultBranding, type BrandingProfile } from './profile';

const logo = `data:image/png;base64,${btoa(String.fromCharCode(137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0, 1, 2, 3, 4))}`;
const render = (profile?: Partial<BrandingProfile>) =>
  renderToStaticMarkup(<BrandingSettingsModal profile={profile} onSave={() => true} onClose={() => undefined} />);
const escapeHtml = (text: string) => text.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');
const position = (html: string, key: string) => html.indexOf(`<span>${escapeHtml(translate(key))}</span>`);

describe('initialBrandingForm', () => {
  it('lays the given profile over a new one and keeps only its own fields', () => {
    expect(initialBrandingForm(undefined)).toEqual(defaultBranding);
    const laid = initialBrandingForm({ companyName: 'Acme', logoDataUrl: logo, extra: 'x' } as Partial<BrandingProfile>);
    expect(laid).toEqual({ ...defaultBranding, companyName: 'Acme', logoDataUrl: logo });
  });
});

describe('BrandingSettingsModal', () => {
  it('lays out the fields in order with their limits', () => {
    const html = render();
    const order = ['Название компании', 'Адрес компании', 'ИНН / налоговый номер', 'Контакты компании', 'Логотип компании', 'Фирменный цвет', 'Текст нижнего колонтитула PDF'].map((key) =>
      position(html, key),
    );
    expect(order.every((at) => at >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    expect([...html.matchAll(/maxLength="(\d+)"/g)].map((m) => Number(m[1]))).toEqual([200, 1000, 100, 500, 300]);
    expect([...html.matchAll(/<textarea[^>]*rows="(\d+)"/g)].map((m) => Number(m[1]))).toEqual([3, 2, 2]);
    expect(html).toContain('accept="image/png,image/jpeg,image/webp"');
    expect(html).toContain(escapeHtml(translate('PNG, JPEG или WebP, до 256 КБ и 2048 × 2048 пикселей. SVG не поддерживается.')));
    expect(html).toContain(`>${escapeHtml(translate('Сохранить профиль компании'))}</button>`);
  });

  it.each([
    ['without a logo', undefined, false],
    ['with a logo', logo, true],
  ])('offers the preview and "Remove logo" only %s', (_, logoDataUrl, shown) => {
    const html = render(logoDataUrl === undefined ? { companyName: 'Acme' } : { companyName: 'Acme', logoDataUrl });
    expect(html.includes(`alt="${escapeHtml(translate('Предпросмотр логотипа'))}"`)).toBe(shown);
    expect(html.includes(`>${escapeHtml(translate('Удалить логотип'))}</button>`)).toBe(shown);
    expect(html).toContain('value="Acme"');
  });
});
