// What every document builder takes and gives, on the page and in a documents
// worker alike: the checked company profile, the engine's answers and the
// displayed vehicle names in; the finished document and its file name out.
import { containerAt, type Project } from '../engine';
import type { BrandingProfile } from '../shell';
import type { DocumentChecks, ReportDocument, ReportDocumentOptions } from './document';

export interface DocumentBuildOptions extends ReportDocumentOptions {
  /** The company profile as the page checked it; null without one. */
  readonly profile: BrandingProfile | null;
  readonly checks: DocumentChecks;
  /** The displayed name of each body by its index, in the document language; without one, the stored name through the catalogue. */
  readonly vehicleNames?: readonly string[] | undefined;
}

export interface BuiltDocument {
  readonly document: ReportDocument;
  readonly fileName: string;
}

/** The file name: the reference, or the product name without one, and the document's suffix. */
export function documentFileName(project: Project, suffix: string): string {
  return `${project.reference === '' ? 'Quillabrandt' : project.reference}${suffix}`;
}

/** The shown name of the body at an index. */
export function vehicleNames(document: ReportDocument, project: Project, names: readonly string[] | undefined): (index: number) => string {
  return (index) => names?.[index] ?? document.translate(containerAt(project, index).name);
}

/** The profile's JSON, which decides with the project whether the CJK face is needed. */
export const profileText = (profile: BrandingProfile | null): string => (profile ? JSON.stringify(profile) : '');
