// The company profile: its record and limits, the logo reader and the dialog.
export {
  defaultBranding,
  validateBranding,
  pngDataUrlSize,
  brandingForReport,
  brandingTextLimits,
  BrandingError,
  INVALID_BRANDING,
  LOGO_MAX_SIDE,
  LOGO_MAX_BYTES,
  DEFAULT_ACCENT_COLOR,
  type BrandingProfile,
  type BrandingTextField,
  type ImageSize,
} from './profile';
export { sniffImageSize } from './image-size';
export { readLogoFile, LOGO_MEDIA_TYPES } from './logo';
export { BrandingSettingsModal, initialBrandingForm, type BrandingSettingsModalProps } from './BrandingSettingsModal';
