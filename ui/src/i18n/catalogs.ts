// The built-in English catalogue and the loaders of the ten others, each its
// own chunk fetched the first time its language is chosen.
import type { LoadableLocale } from './locales';
import type { CatalogLoader } from './runtime';

export { default as englishCatalog } from './generated/en';

export const catalogLoaders: ReadonlyMap<LoadableLocale, CatalogLoader> = new Map<LoadableLocale, CatalogLoader>([
  ['zh-CN', () => import('./generated/zh-CN')],
  ['es', () => import('./generated/es')],
  ['de', () => import('./generated/de')],
  ['pl', () => import('./generated/pl')],
  ['uk', () => import('./generated/uk')],
  ['ro', () => import('./generated/ro')],
  ['lt', () => import('./generated/lt')],
  ['nb', () => import('./generated/nb')],
  ['nl', () => import('./generated/nl')],
  ['fr', () => import('./generated/fr')],
]);
