// The page's one language runtime, bound to its storage, address and document.
import { catalogLoaders, englishCatalog } from './catalogs';
import { browserEnvironment } from './environment';
import { createLocaleRuntime } from './runtime';

const runtime = createLocaleRuntime({
  english: englishCatalog,
  loaders: catalogLoaders,
  environment: browserEnvironment(),
});

export const {
  translate,
  translateText,
  translatorFor,
  resolveCatalogKey,
  currentLocale,
  subscribeLocale,
  setLocale,
  initLocale,
  loadCatalog,
} = runtime;
