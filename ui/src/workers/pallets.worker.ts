// The pallets worker: one request per worker, its own engine instance built
// from the module the page compiled, and the catalogue of the request's
// language for the texts the engine renders (pallet names).
import { translateEnglish, type Catalog } from '../i18n/worker';
import { PlanningEngine, instantiateEngine } from '../engine';
import { languageCatalog, PALLETS_ERROR, palletLocaleOf, servePalletsRequest, type PalletsEnvelope, type PalletsReply } from './pallets';

const post = (reply: PalletsReply) => self.postMessage(reply);

self.onmessage = async (event: MessageEvent<PalletsEnvelope>) => {
  let engine: PlanningEngine;
  let catalog: Catalog;
  try {
    engine = new PlanningEngine(await instantiateEngine(event.data.module), (key, params) => translateEnglish(key, params));
    catalog = await languageCatalog(palletLocaleOf(event.data.request));
  } catch {
    post({ error: PALLETS_ERROR });
    return;
  }
  servePalletsRequest(engine, event.data.request, catalog, post);
};
