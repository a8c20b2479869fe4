// Types of lib.mjs for the interface's tests.
export type Locale = 'en' | 'ru' | 'zh-CN' | 'es' | 'de' | 'pl' | 'uk' | 'ro' | 'lt' | 'nb' | 'nl' | 'fr';
export interface TableFile {
  file: string;
  rows: unknown;
}
export interface EngineMessage {
  key: string;
  en: string;
  params: string[];
  rendered: boolean;
}
export interface SourceFile {
  path: string;
  text: string;
}
export interface KeyUse {
  key: string;
  where: string;
}
export interface CatalogInputs {
  tables: TableFile[];
  engineMessages: EngineMessage[];
  sources: SourceFile[];
}

export const LOCALES: readonly Locale[];
export const TRANSLATED_LOCALES: readonly Locale[];
export const LAZY_LOCALES: readonly Locale[];
export const ENGINE_TABLE: string;
export const IGNORE_MARK: string;

export class InputError extends Error {}

export function layout(uiRoot: string): { src: string; tables: string; generated: string; defaultEngineMessages: string };
export function readEngineMessages(file: string): EngineMessage[];
export function engineMessagesOf(value: unknown, where: string): EngineMessage[];
export function readTables(dir: string): TableFile[];
export function readSources(srcDir: string): SourceFile[];
export function extractKeys(sources: SourceFile[]): { uses: KeyUse[]; errors: string[] };
export function placeholderSet(text: string): string[];
export function checkCatalogs(inputs: CatalogInputs): string[];
export function buildCatalogs(inputs: CatalogInputs): Map<Locale, [string, string][]>;
export function renderCatalogModule(locale: Locale, entries: [string, string][]): string;
export function generatedModules(inputs: CatalogInputs): Map<string, string>;
export function staleModules(expected: Map<string, string>, dir: string): string[];
export function parseArguments(argv: string[], uiRoot: string): { engine: string };
export function readInputs(uiRoot: string, engineFile: string): CatalogInputs;
