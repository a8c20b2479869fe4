// The loading confirmation: one warehouse loading run of an approved plan
// revision. What was approved, how many units were recorded as loaded, every
// mark of the run's journal with device and server time, the photos, the
// sign-off, then the appendices. The journal is checked whole before
// anything is built.
import { type DeliveryResult, brandingForReport } from '../shell';
import { documentLanguageOf, type Locale, type Plan, type Project } from '../engine';
import { currentLocale, loadCatalog, msg } from '../i18n';
import { appendAxleLoadsSection, appendContainerBalanceSection, appendExternalCodesSection, appendSecuringSection } from './appendices';
import { drawBrandingHeader, drawPageFooters } from './branding';
import { createReportDocument, type ReportDocument, type ReportDocumentOptions } from './document';
import { ReportError } from './errors';
import { BOTTOM, BOTTOM_WITH_FOOTER, BRANDING_TOP, FLOW_TOP, TEXT_WIDTH } from './geometry';
import { HEADINGS } from './instructions-texts';
import { documentFileName } from './build';
import { savePdfThroughHost, type SavePdf } from './exports';
import { renderLoadingDiagram } from './loading-diagram';
import {
  expectedPhotoAddress,
  isCanonicalUuid,
  PHOTO_MAX_BYTES,
  PHOTO_NOT_PREPARED,
  PHOTO_TOO_LARGE,
  PHOTO_UNAVAILABLE,
  refusingLoadingRunPort,
  type LoadingJournalEvent,
  type LoadingRunPort,
} from './loading-run';
import { createPageFlow, type PageFlow } from './page-flow';
import { appendPalletReport, TEXTS } from './pallets';
import type { AppendixChecks } from './appendices';

export const READ_PENDING = msg('Данные загрузки ещё скачиваются. Повторите после подключения к сети.');
export const NO_RUN = msg('Сначала начните загрузку утверждённой версии.');
export const JOURNAL_INCOMPLETE = msg('Журнал загрузки неполный. Обновите данные перед экспортом.');

const C = {
  title: msg('Подтверждение загрузки'),
  version: msg('Версия {p0} · запуск {p1}'),
  hash: msg('Хеш утверждённого снимка: {p0}'),
  recorded: msg('Записано загруженных мест: {p0} из {p1}'),
  status: msg('Статус: {p0}'),
  cancelled: msg('Загрузка отменена'),
  discrepancies: msg('Загрузка завершена с расхождениями. Не загружено мест: {p0}.'),
  completed: msg('Загрузка завершена'),
  interim: msg('Промежуточный журнал: загрузка ещё не завершена.'),
  snapshot: msg('Снимок журнала: события 1–{p0}. Время устройства и время получения сервером показаны отдельно.'),
  staff: msg('Отметки сотрудников не заменяют проверку крепления груза, фактического веса и безопасности перевозки.'),
  vehicle: msg('Транспорт {p0}'),
  order: msg('Фактический порядок отметок'),
  event: msg('Событие {p0} · {p1} · место {p2} · {p3}'),
  problem: msg('Проблема'),
  skipped: msg('Пропущено'),
  pending: msg('Ожидает загрузки'),
  author: msg('Автор: {p0}; устройство: {p1}; сервер: {p2}'),
  member: msg('Сотрудник склада'),
  deleted: msg('Удалённый участник'),
  skew: msg('Часы устройства расходятся с часами сервера. Исходное время устройства сохранено без изменений.'),
  photo: msg('Фото: {p0}'),
  retention: msg('Фото больше недоступно по правилам хранения.'),
  signoff: msg('Ответственный и подтверждение'),
  confirmed: msg('Подтверждено: {p0}; автор учётной записи: {p1}'),
  checked: msg('Ответственный подтвердил проверку отметок, расхождений и очередей устройств.'),
  noSignoff: msg('Окончательного подтверждения ответственного пока нет.'),
  inApp: msg('Это подтверждение в приложении, а не квалифицированная электронная подпись.'),
} as const;

export interface LoadingSignoff {
  readonly status: string;
  readonly name: string;
  readonly note: string;
  readonly created_at: string;
  readonly created_by: string | null;
}

/** The team loading page's state, the fields this document reads. */
export interface LoadingState {
  readonly run: { readonly id: string; readonly organization_id: string; readonly next_seq: number } | null;
  readonly revision: {
    readonly version: number;
    readonly digest: string;
    readonly snapshot: { readonly project: Project; readonly plan: Plan; readonly branding?: unknown };
  };
  readonly signoff: LoadingSignoff | null;
  readonly photos: readonly { readonly id: string; readonly expires_at: string }[];
  readonly readPending: boolean;
}

/** Decodes a photo and gives it back as the report's JPEG. */
export type PreparePhoto = (jpeg: Uint8Array) => Promise<Uint8Array>;

export interface ConfirmationOptions extends ReportDocumentOptions {
  readonly checks: AppendixChecks;
  readonly port?: LoadingRunPort | undefined;
  readonly preparePhoto?: PreparePhoto | undefined;
  readonly save?: SavePdf | undefined;
  /** Now, for photo expiry. */
  readonly now?: Date | undefined;
}

/** The checked journal: exactly `next_seq` events numbered from 1, all of this run, each for a placed unit, ids distinct. */
export function checkedJournal(
  events: readonly LoadingJournalEvent[],
  run: NonNullable<LoadingState['run']>,
  organizationId: string,
  plan: Plan,
): LoadingJournalEvent[] {
  const placed = new Set(plan.placements.map((unit) => unit.unitId));
  const journal = events.filter((event) => event.seq <= run.next_seq).sort((a, b) => a.seq - b.seq);
  const ids = new Set(journal.map((event) => event.id));
  const sound =
    Number.isInteger(run.next_seq) &&
    journal.length === run.next_seq &&
    ids.size === journal.length &&
    journal.every(
      (event, index) =>
        event.seq === index + 1 && event.run_id === run.id && event.organization_id === organizationId && event.organization_id === run.organization_id && placed.has(event.unit_id),
    );
  if (!sound) throw new ReportError(JOURNAL_INCOMPLETE);
  return journal;
}

/** Loaded: units whose latest event says so. */
export function loadedUnits(journal: readonly LoadingJournalEvent[]): Set<string> {
  const latest = new Map<string, LoadingJournalEvent>();
  for (const event of journal) latest.set(event.unit_id, event);
  return new Set([...latest.values()].filter((event) => event.state === 'loaded').map((event) => event.unit_id));
}

/** The photo's bytes for the report; every refusal ends the export with its message. */
export async function reportPhoto(photoId: string, organizationId: string, port: LoadingRunPort, prepare: PreparePhoto): Promise<Uint8Array> {
  // An id from the journal goes into a request path only in its canonical form.
  if (!isCanonicalUuid(photoId)) throw new ReportError(PHOTO_UNAVAILABLE);
  let bytes: Uint8Array;
  try {
    const address = await port.photoAddress(photoId, organizationId);
    if (address !== expectedPhotoAddress(photoId, organizationId)) throw new ReportError(PHOTO_UNAVAILABLE);
    const answer = await port.fetchPhoto(address);
    if (!answer.ok || !(answer.headers.get('content-type') ?? '').startsWith('image/jpeg')) throw new ReportError(PHOTO_UNAVAILABLE);
    const declared = Number(answer.headers.get('content-length') ?? '0');
    if (declared > PHOTO_MAX_BYTES) throw new ReportError(PHOTO_TOO_LARGE);
    bytes = new Uint8Array(await answer.arrayBuffer());
  } catch (error) {
    if (error instanceof ReportError) throw error;
    throw new ReportError(PHOTO_UNAVAILABLE, { cause: error });
  }
  if (bytes.length > PHOTO_MAX_BYTES) throw new ReportError(PHOTO_TOO_LARGE);
  if (!(await port.checkJpeg(bytes))) throw new ReportError(PHOTO_UNAVAILABLE);
  return prepare(bytes);
}

/** Draws the photo scaled to fit, centred on a white 640 × 400 canvas, as JPEG at quality 0.72. */
export const preparePagePhoto: PreparePhoto = async (jpeg) => {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([jpeg.slice()], { type: 'image/jpeg' }));
  } catch (cause) {
    throw new ReportError(PHOTO_UNAVAILABLE, { cause });
  }
  const canvas = document.createElement('canvas');
  canvas.width = 640;
  canvas.height = 400;
  const context = canvas.getContext('2d');
  if (!context) throw new ReportError(PHOTO_NOT_PREPARED);
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, 640, 400);
  const scale = Math.min(640 / bitmap.width, 400 / bitmap.height);
  const width = bitmap.width * scale;
  const height = bitmap.height * scale;
  context.drawImage(bitmap, (640 - width) / 2, (400 - height) / 2, width, height);
  bitmap.close();
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.72));
  if (!blob) throw new ReportError(PHOTO_NOT_PREPARED);
  return new Uint8Array(await blob.arrayBuffer());
};

function localTime(language: Locale, text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? text : new Intl.DateTimeFormat(language, { dateStyle: 'medium', timeStyle: 'medium' }).format(time);
}

/** An image kept together with 5 mm, across the text width, 5 mm after it. */
const keptImage = (flow: PageFlow, height: number, draw: (x: number, y: number) => Promise<void>) => flow.drawing((x, y) => draw(x, y), height + 1);

/** Builds the loading confirmation of the run and saves it; nothing is saved after a failure. */
export async function exportLoadingConfirmation(
  state: LoadingState,
  organisationId: string,
  language: Locale = documentLanguageOf(state.revision.snapshot.project, currentLocale()),
  onProgress: ((done: number, total: number) => void) | undefined,
  options: ConfirmationOptions,
): Promise<DeliveryResult> {
  if (state.readPending) throw new ReportError(READ_PENDING);
  await loadCatalog(language);
  const run = state.run;
  if (!run) throw new ReportError(NO_RUN);
  const port = options.port ?? refusingLoadingRunPort;
  const { project, plan } = state.revision.snapshot;
  let events: readonly LoadingJournalEvent[];
  try {
    events = await port.readJournal(run.id, organisationId);
  } catch (cause) {
    throw new ReportError(JOURNAL_INCOMPLETE, { cause });
  }
  const journal = checkedJournal(events, run, organisationId, plan);
  const loaded = loadedUnits(journal);
  const total = plan.placements.length;
  const notLoaded = total - loaded.size;
  const photos = [...new Set(journal.map((event) => event.photo_id).filter((id): id is string => id !== null))];

  const profile = brandingForReport(state.revision.snapshot.branding);
  const document: ReportDocument = await createReportDocument(project, language, JSON.stringify({ events: journal, signoff: state.signoff }), options);
  document.lineHeightFactor = 1.25;
  const t = document.translate;
  document.pdf.setTitle(`${t(C.title)} · ${project.name}`);
  const bottom = profile && profile.footer !== '' ? BOTTOM_WITH_FOOTER : BOTTOM;
  if (profile) document.addPage();
  const start = profile ? await drawBrandingHeader(document, profile, BRANDING_TOP, bottom) : FLOW_TOP;
  const flow = createPageFlow(document, bottom, start);
  const p = (text: string, size = 9, bold = false) => flow.text(text, size, bold, '#294333', { gap: 2 });

  p(t(C.title), 20, true);
  p(project.name, 13, true);
  p(project.reference === '' ? t(TEXTS.noNumber) : project.reference, 9);
  p(t(C.version, { p0: state.revision.version, p1: run.id }), 10);
  p(t(C.hash, { p0: state.revision.digest }), 8);
  p(t(C.recorded, { p0: loaded.size, p1: total }), 12, true);
  const signoff = state.signoff;
  const status = signoff
    ? t(C.status, { p0: signoff.status === 'cancelled' ? t(C.cancelled) : notLoaded > 0 ? t(C.discrepancies, { p0: notLoaded }) : t(C.completed) })
    : t(C.interim);
  p(status, 11, true);
  p(t(C.snapshot, { p0: run.next_seq }), 8);
  p(t(C.staff), 9);

  for (let vehicle = 0; vehicle < project.equipment.count; vehicle++) {
    p(t(C.vehicle, { p0: vehicle + 1 }), 13, true);
    const here = plan.placements.filter((unit) => unit.container === vehicle);
    const svg = renderLoadingDiagram(project, here, vehicle, { view: 'top', showStepNumbers: here.length <= 12 });
    await keptImage(flow, 54, (x, y) => document.diagram(flow.current(), svg, x, y, TEXT_WIDTH, 54));
  }

  flow.page('');
  p(t(C.order), 17, true);
  const placements = new Map(plan.placements.map((unit) => [unit.unitId, unit]));
  const names = new Map(project.cargo.map((row) => [row.id, row.name]));
  const states = { loaded: HEADINGS.loaded, problem: C.problem, skipped: C.skipped, pending: C.pending } as const;
  const author = (by: string | null) => t(by === null ? C.deleted : C.member);
  for (const event of journal) {
    flow.ensure(22);
    const unit = placements.get(event.unit_id)!;
    p(t(C.event, { p0: event.seq, p1: names.get(unit.cargoId) ?? unit.cargoId, p2: unit.instance, p3: t(states[event.state] ?? C.pending) }), 10, true);
    p(t(C.author, { p0: author(event.created_by), p1: localTime(language, event.occurred_at), p2: localTime(language, event.created_at) }), 8);
    if (event.clock_skewed) p(t(C.skew), 8);
    if (event.note !== '') p(event.note, 9);
    if (event.photo_id !== null) p(t(C.photo, { p0: event.photo_id }), 8);
  }

  const known = new Map(state.photos.map((photo) => [photo.id, photo.expires_at]));
  const now = (options.now ?? new Date()).getTime();
  let done = 0;
  for (const id of photos) {
    p(t(C.photo, { p0: id }), 10, true);
    const expires = known.get(id);
    const expired = expires === undefined || !(new Date(expires).getTime() > now);
    if (expired) {
      p(t(C.retention), 9);
    } else {
      const jpeg = await reportPhoto(id, organisationId, port, options.preparePhoto ?? preparePagePhoto);
      await keptImage(flow, 111.25, (x, y) => document.jpeg(flow.current(), jpeg, x, y, TEXT_WIDTH, 111.25));
    }
    done++;
    onProgress?.(done, photos.length);
  }

  p(t(C.signoff), 16, true);
  if (signoff) {
    p(signoff.name, 12, true);
    p(t(C.confirmed, { p0: localTime(language, signoff.created_at), p1: author(signoff.created_by) }), 9);
    if (signoff.note !== '') p(signoff.note, 9);
    p(t(C.checked), 9);
  } else {
    p(t(C.noSignoff), 10);
  }
  p(t(C.inApp), 8);

  await appendPalletReport(document, project, plan, language, { bottom, checks: options.checks });
  appendAxleLoadsSection(document, project, plan, language, { bottom, checks: options.checks });
  appendContainerBalanceSection(document, project, plan, language, { bottom, checks: options.checks });
  await appendSecuringSection(document, project, plan, language, { bottom, checks: options.checks });
  appendExternalCodesSection(document, project, plan, language, { bottom, checks: options.checks });

  drawPageFooters(document, profile, project.reference, { ruleY: 282, ruleColor: null, size: 7, color: '#294333' });
  return (options.save ?? savePdfThroughHost)(document, documentFileName(project, '-loading-confirmation.pdf'));
}
