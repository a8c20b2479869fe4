// The records the engine makes (new rows, projects, securing data, models),
// the rules it checks an edit against, its constants and the transport
// catalogue: operations over one record at a time, asked through the
// crossing (crossing.ts).
import * as shape from './answers';
import { engineJson } from './runtime';
import { PlanningRefusal } from './messages';
import { EngineCrossing } from './crossing';
import type {
  AiTransportPreset,
  AxleModel,
  CargoItem,
  CatalogSource,
  ContainerBalanceProfile,
  Equipment,
  FleetComparisonLimits,
  PalletCenterOffset,
  PalletPreset,
  PalletRecord,
  PlanningLimits,
  Project,
  SecuringCase,
  SecuringData,
  SecuringReference,
  TractorModel,
  TransportCatalog,
  TransportCatalogEntry,
  TutorialTexts,
  UnitBinding,
  UnitCodeResult,
  UnitIdentifierLimits,
} from './records';

export abstract class EngineRecords extends EngineCrossing {
  private catalogue: TransportCatalog | undefined;

  /** Texts of the balance panel and documents by role ("title", "note.plan", …), source texts. */
  balanceTexts(): Readonly<Record<string, string>> {
    return this.constant('analysis.balanceTexts', shape.balanceTexts);
  }

  planningLimits(): PlanningLimits {
    return this.run('planning.limits', '{}', shape.answers.limits);
  }

  /** {version 1, a new epoch, no cases}. */
  newSecuringData(): SecuringData {
    return this.run('securing.newData', `{"random":"${this.randomHex(1)}"}`, shape.securingData);
  }

  /** An empty case for the unit with a new id. */
  newSecuringCase(unitId: string): SecuringCase {
    return this.run('securing.newCase', `{"random":"${this.randomHex(1)}","unitId":${engineJson(unitId)}}`, shape.securingCase);
  }

  /** The built-in top-over lashing profile (IRU), the securing limits and the panel's texts. */
  securingReference(): SecuringReference {
    return this.constant('securing.reference', shape.securingReference);
  }

  // ---- unit codes -----------------------------------------------------------------------

  /** A scanned or typed code in its canonical form, or the source text that says why it is refused. */
  parseUnitCode(kind: UnitBinding['kind'], text: string): UnitCodeResult {
    return this.run('codes.normalize', `{"kind":${engineJson(kind)},"text":${engineJson(text)}}`, shape.unitCode);
  }

  /** The same as parseUnitCode. */
  normalizeExternalCodeFor(kind: UnitBinding['kind'], text: string): UnitCodeResult {
    return this.parseUnitCode(kind, text);
  }

  // ---- record checks that accept an edit ----------------------------------------------------
  // The engine's rules, asked one by one; a value with a number that cannot
  // cross to the engine (NaN, an infinity) is not a valid record.

  /** Every quantity 1 to 2,500, pallet rows valid with distinct numbers, source units unique and at most 2,500. */
  isValidCargoList(rows: readonly CargoItem[]): boolean {
    return this.check('records.isValidCargoList', 'rows', rows);
  }

  /** A row without a pallet, or a pallet row that carries a valid record and the fields its pallet gives it. */
  isValidPalletRow(row: CargoItem): boolean {
    return this.check('records.isValidPalletRow', 'row', row);
  }

  /** The same as isValidPalletRow. */
  palletRowValid(row: CargoItem): boolean {
    return this.isValidPalletRow(row);
  }

  /** A pallet record whose items, steps, supports and derived mass and centre agree. */
  validatePalletRecord(record: unknown): boolean {
    return this.check('records.validatePalletRecord', 'record', record);
  }

  /** An amount of at least 0 with at most two decimals whose cents do not pass `maximumCents` (default the fleet rate bound). */
  isCentAmount(value: number, maximumCents?: number): boolean {
    if (maximumCents === undefined) return this.check('records.isCentAmount', 'value', value);
    return this.check('records.isCentAmount', 'value', value, `,"maximum":${engineJson(maximumCents)}`);
  }

  /** YYYY-MM-DD of a date that exists. */
  isCalendarDate(text: string): boolean {
    return this.check('records.isCalendarDate', 'text', text);
  }

  isValidSecuringData(value: unknown): boolean {
    return this.check('records.isValidSecuringData', 'value', value);
  }

  isValidSecuringCase(value: unknown): boolean {
    return this.check('records.isValidSecuringCase', 'value', value);
  }

  /** At most 2,500 bindings, unique unit ids, every value in its canonical form. */
  isValidUnitIdentifiers(value: unknown): boolean {
    return this.check('records.isValidUnitIdentifiers', 'value', value);
  }

  isValidFleetComparison(value: unknown): boolean {
    return this.check('records.isValidFleetComparison', 'value', value);
  }

  unitIdentifierLimits(): UnitIdentifierLimits {
    return this.constant('records.limits', shape.recordLimits).unitIdentifiers;
  }

  fleetComparisonLimits(): FleetComparisonLimits {
    return this.constant('records.limits', shape.recordLimits).fleetComparison;
  }

  // ---- transport catalogue --------------------------------------------------------------

  /** The whole catalogue: entries, body presets (the custom body too), preset ids and sources. */
  transportCatalog(): TransportCatalog {
    this.catalogue ??= this.run('catalog.presets', '{}', shape.catalogPresets);
    return this.catalogue;
  }

  /** Every body preset, the custom body "Свой транспорт" among them. */
  transportPresets(): readonly Equipment[] {
    return this.transportCatalog().presets;
  }

  /** The catalogue's preset ids, without the custom body. */
  transportPresetIds(): readonly string[] {
    return this.transportCatalog().presetIds;
  }

  /** The published pages the catalogue's bodies were taken from. */
  catalogSources(): readonly CatalogSource[] {
    return this.transportCatalog().sources;
  }

  /** The source of that id (its title and address), or undefined. */
  catalogSource(id: string): CatalogSource | undefined {
    return this.catalogSources().find((source) => source.id === id);
  }

  /** The catalogue entry of a preset id; undefined for the custom body and unknown ids. */
  findCatalogPreset(presetId: string): TransportCatalogEntry | undefined {
    return this.run('catalog.find', `{"id":${engineJson(presetId)}}`, shape.catalogEntryOrNull) ?? undefined;
  }

  /**
   * Entries of the category whose preset id, stored name or displayed name
   * (`label`, when given) holds every word of the query, accents and quotes
   * ignored; catalogue order.
   */
  searchTransportCatalog(
    query: string,
    category: 'all' | 'sea' | 'road' = 'all',
    label?: (body: Equipment) => string | undefined,
  ): TransportCatalogEntry[] {
    let names = '';
    if (label !== undefined) {
      const shown: Record<string, string> = {};
      for (const body of this.transportPresets()) {
        const text = label(body);
        if (text !== undefined) shown[body.preset] = text;
      }
      names = `,"displayNames":${engineJson(shown)}`;
    }
    const request = `{"category":${engineJson(category)}${names},"query":${engineJson(query)}}`;
    return this.run('catalog.search', request, shape.catalogEntries);
  }

  /** The compact catalogue the AI assistant receives. */
  catalogPresetsForAi(): AiTransportPreset[] {
    return this.run('catalog.presetsForAi', '{}', shape.aiPresets);
  }

  // ---- new records ------------------------------------------------------------------------

  /** A new axle model for a body of `length` cm. */
  defaultAxleModel(kind: AxleModel['kind'] = 'semitrailer', length = 1360): AxleModel {
    return this.run('axles.defaultModel', `{"kind":${engineJson(kind)},"length":${engineJson(length)}}`, shape.axleModel);
  }

  /** A tractor model with every value unknown. */
  defaultTractor(): TractorModel {
    return this.run('axles.newTractorModel', '{}', shape.tractorModel);
  }

  /** A new balance profile of the kind, without tare. */
  defaultBalanceProfile(profile: ContainerBalanceProfile['profile'] = 'ctu-2014'): ContainerBalanceProfile {
    return this.run('analysis.defaultBalanceProfile', `{"profile":${engineJson(profile)}}`, shape.balanceProfile);
  }

  /** An empty box row with a new id, coloured from the palette at `colorIndex` mod 10. */
  newCargoItem(colorIndex = 0): CargoItem {
    return this.run('seed.newCargoItem', `{"colorIndex":${engineJson(colorIndex)},${this.seedHooks(1)}}`, shape.cargoItem);
  }

  /** An empty project on the first catalogue body, updated now. */
  newProject(): Project {
    return this.run('seed.newProject', `{${this.seedHooks(1)}}`, shape.project);
  }

  /** The equipment shipment demo project. */
  demoProject(): Project {
    return this.run('seed.demoProject', `{${this.seedHooks(32)}}`, shape.project);
  }

  /** The tutorial project (30 boxes in a van) with the texts in the user's language. */
  tutorialProject(texts: TutorialTexts): Project {
    const answer = this.run('seed.tutorialProject', `{${this.seedHooks(2)},"texts":${engineJson(texts)}}`, shape.projectOrMessage);
    if ('project' in answer) return answer.project;
    throw new PlanningRefusal(this.texts([answer.message]));
  }

  /** The ten row colours, in the order new rows take them. */
  cargoPalette(): readonly string[] {
    return this.constant('seed.palette', shape.palette);
  }

  palletPresets(): PalletPreset[] {
    return this.run('pallets.presets', '{}', shape.palletPresets);
  }

  palletCenterOffset(record: PalletRecord): PalletCenterOffset {
    return this.run('pallets.centerOffset', `{"record":${engineJson(record)}}`, shape.palletOffset);
  }

  /** The same as palletCenterOffset. */
  palletBalance(record: PalletRecord): PalletCenterOffset {
    return this.palletCenterOffset(record);
  }

}
