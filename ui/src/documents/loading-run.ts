// What the loading confirmation needs of the team loading features: the
// journal of a run, the address of a photo and the JPEG check. This program
// reaches none of their cloud routes, so the default port refuses every
// request before anything is sent, as the team pages do.
import { msg } from '../i18n/worker';

export type LoadingMarkState = 'loaded' | 'problem' | 'skipped' | 'pending';

export interface LoadingJournalEvent {
  readonly id: string;
  readonly organization_id: string;
  readonly run_id: string;
  readonly seq: number;
  readonly unit_id: string;
  readonly state: LoadingMarkState;
  readonly note: string;
  readonly photo_id: string | null;
  /** Device time. */
  readonly occurred_at: string;
  /** Server time. */
  readonly created_at: string;
  readonly created_by: string | null;
  readonly clock_skewed: boolean;
}

export interface LoadingRunPort {
  /** Every event of the run. */
  readJournal(runId: string, organizationId: string): Promise<readonly LoadingJournalEvent[]>;
  /** The address the cloud service gives for a photo's content. */
  photoAddress(photoId: string, organizationId: string): Promise<string>;
  /** The photo's answer, fetched through the host. */
  fetchPhoto(address: string): Promise<Response>;
  /** The loading policy's JPEG check (a photo with metadata fails it). */
  checkJpeg(bytes: Uint8Array): boolean | Promise<boolean>;
}

/** The refusal of a cloud route this program does not admit. */
export class RouteNotAllowed extends Error {
  readonly status = 400;
  readonly code = 'route_not_allowed';
  constructor() {
    super('route_not_allowed');
    this.name = 'RouteNotAllowed';
  }
}

export const refusingLoadingRunPort: LoadingRunPort = {
  readJournal: () => Promise.reject(new RouteNotAllowed()),
  photoAddress: () => Promise.reject(new RouteNotAllowed()),
  fetchPhoto: () => Promise.reject(new RouteNotAllowed()),
  checkJpeg: () => false,
};

export const PHOTO_MAX_BYTES = 2_097_152;
export const PHOTO_UNAVAILABLE = msg('Не удалось загрузить фото для отчёта.');
export const PHOTO_TOO_LARGE = msg('Фото превышает допустимый размер.');
export const PHOTO_NOT_PREPARED = msg('Не удалось подготовить фото.');

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** Canonical UUID text: the only form of id put into a request path. */
export const isCanonicalUuid = (value: unknown): value is string => typeof value === 'string' && UUID.test(value);

/** The one address the cloud service may give for a photo's content. */
export const expectedPhotoAddress = (photoId: string, organizationId: string): string =>
  `/api/cloud/loading/photos/${photoId}/content?organizationId=${encodeURIComponent(organizationId)}`;
