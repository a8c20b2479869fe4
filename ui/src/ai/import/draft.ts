// The draft an import hands to the review: rows in centimetres and kilograms
// with the sources each value came from. A recognised reply and an outside
// assistant's draft file both end in this one form.
import type { ProductCodeScheme } from '../../engine';

export const IMPORT_FIELDS = [
  'name',
  'length',
  'width',
  'height',
  'quantity',
  'weight',
  'shape',
  'upright',
  'stackable',
  'floorOnly',
  'maxTopLoad',
  'note',
  'codes',
] as const;
export type ImportField = (typeof IMPORT_FIELDS)[number];

export interface ProductCode {
  readonly scheme: ProductCodeScheme;
  readonly value: string;
}

export interface ImportSource {
  readonly field: ImportField;
  /** "quote": words taken from a page; "statement": the user's own description. */
  readonly kind: 'quote' | 'statement';
  readonly page: number | null;
  readonly quote: string;
  readonly verified: boolean;
}

export interface ImportSuggestion {
  readonly packageId: string;
  readonly reason: 'code' | 'name';
}

export type LengthUnit = 'cm' | 'mm' | 'm' | 'in';
export type MassUnit = 'kg' | 'g' | 'lb';

export interface ImportItem {
  readonly key: string;
  readonly itemId: string | null;
  readonly name: string;
  /** Centimetres. */
  readonly length: number | null;
  readonly width: number | null;
  readonly height: number | null;
  /** Kilograms per item. */
  readonly weight: number | null;
  readonly quantity: number | null;
  readonly maxTopLoad: number | null;
  readonly shape: 'box' | 'cylinder';
  readonly upright: boolean | null;
  readonly stackable: boolean | null;
  readonly floorOnly: boolean | null;
  readonly note: string;
  readonly codes: readonly ProductCode[];
  readonly sources: readonly ImportSource[];
  readonly questions: readonly string[];
  readonly suggestions: readonly ImportSuggestion[];
  /** Source keys of the warnings, in the order they were raised. */
  readonly warnings: readonly string[];
  /** The units the source stated, when they were not centimetres and kilograms. */
  readonly statedUnits?: { readonly length: LengthUnit; readonly mass: MassUnit };
}

export interface ImportDraft {
  readonly origin: 'text' | 'document' | 'proposal';
  readonly sourceKind: 'text' | 'document' | 'dictation' | 'agent';
  readonly sourceName: string;
  readonly summary: string;
  readonly notes: readonly string[];
  readonly shipmentMassKg: number | null;
  readonly items: readonly ImportItem[];
}

/** A value rounded to 0.001, the precision every converted figure keeps. */
export const roundThousandth = (value: number): number => Math.round(value * 1000) / 1000;
