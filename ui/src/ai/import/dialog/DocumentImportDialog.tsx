// The dialog "Recognize a packing list": a document, a typed description or
// an outside assistant's draft file becomes a draft for the review. A
// document or text is read on the device and sent only after a separate
// confirmation, with the estimate checked again at that moment. One step
// runs at a time; a change of project, workspace, key or settings stops it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { type AiPort, Modal, useCredentialStatus } from '../../../shell';
import type { Project } from '../../../engine';
import { translate, useLocale, type Locale } from '../../../i18n';
import type { PersonalAISettings } from '../../settings';
import { usd } from '../../panel';
import { textDocument, type ImportDocument } from '../document';
import type { ImportDraft } from '../draft';
import { DRAFT_MAX_BYTES, DraftFileError, readDraftFile } from '../draft-file';
import type { CatalogState } from '../matching';
import { listImportModels, type ImportModel } from '../models';
import { buildImportRequest, type ImportRequest } from '../request';
import type { IdSource, ImportChecks, ImportPreview } from '../review';
import { IMPORT_TEXTS } from '../texts';
import { draftFromReply, type VerifiedReply } from '../verify';
import { ImportReview, type ReviewApproval } from './ImportReview';
import { DIALOG_TEXTS } from './texts';
import './import-dialog.css';

/** Reading a document and sending it: the import's two steps that leave the device's own code. */
export interface ImportRecognition {
  readonly extractDocument: (file: File, signal: AbortSignal, options: { readonly renderAllPDFPages: boolean }) => Promise<ImportDocument>;
  readonly sendImport: (
    request: ImportRequest,
    key: string,
    signal: AbortSignal,
  ) => Promise<{ readonly extraction: VerifiedReply; readonly cost: number | null }>;
}

export interface DocumentImportPorts extends ImportRecognition {
  /** The key port's status; null where the host has none. */
  readonly key: Pick<AiPort, 'current' | 'subscribe'> | null;
  readonly checks: ImportChecks;
  readonly listImportModels?: (locale: Locale, signal?: AbortSignal) => Promise<ImportModel[]>;
}

export interface DocumentImportDialogProps {
  readonly project: Project;
  readonly settings: PersonalAISettings;
  readonly catalog: CatalogState;
  /** Editing is blocked: no step starts. */
  readonly disabled: boolean;
  /** The edit gate, asked before every step. */
  readonly canApply: () => boolean;
  readonly onApply: (preview: ImportPreview, draft: ImportDraft, approval: ReviewApproval) => Promise<boolean>;
  readonly onClose: () => void;
  readonly onConfigurePersonal: () => void;
  /** Grows when another workspace is loaded. */
  readonly workspaceRevision: number;
  readonly ports: DocumentImportPorts;
}

type Source = 'document' | 'text' | 'draft';
type StepKind = 'extract' | 'recognize' | 'draft' | 'apply';

interface Models {
  readonly list: readonly ImportModel[];
  readonly loading: boolean;
  readonly error: string | null;
}

const DOCUMENT_TYPES = '.pdf,.xlsx,.csv,.txt,.png,.jpg,.jpeg,.webp';
const DRAFT_TYPES = '.json,application/json';

const messageOf = (error: unknown, fallback: string): string => (error instanceof Error && error.message !== '' ? error.message : fallback);

function draftFileMessage(error: unknown): string {
  if (!(error instanceof DraftFileError)) return IMPORT_TEXTS.draftInvalid;
  if (error.code === 'proposal_too_large') return IMPORT_TEXTS.draftTooLarge;
  if (error.code === 'proposal_not_json') return IMPORT_TEXTS.draftNotJson;
  return IMPORT_TEXTS.draftInvalid;
}

/** A fresh random id per key, kept until the source of the draft changes. */
function dialogIds(): { readonly ids: IdSource; readonly clear: () => void } {
  const given = new Map<string, string>();
  return {
    ids: (key) => {
      let id = given.get(key);
      if (id === undefined) {
        id = crypto.randomUUID();
        given.set(key, id);
      }
      return id;
    },
    clear: () => given.clear(),
  };
}

type Estimate = { readonly error: string } | { readonly estimate: number } | null;

export function DocumentImportDialog(props: DocumentImportDialogProps) {
  const { project, settings, catalog, disabled, ports } = props;
  const locale = useLocale();
  const status = useCredentialStatus(ports.key) ?? null;
  const keyAvailable = status?.configured === true;

  const [source, setSource] = useState<Source>('document');
  const [asScans, setAsScans] = useState(false);
  const [document, setDocument] = useState<ImportDocument | null>(null);
  const [text, setText] = useState('');
  const [draft, setDraft] = useState<ImportDraft | null>(null);
  const [draftSerial, setDraftSerial] = useState(0);
  const [message, setMessage] = useState<string | null>(null);
  const [models, setModels] = useState<Models>({ list: [], loading: false, error: null });
  const [modelId, setModelId] = useState('');
  const [limit, setLimit] = useState(settings.maxCostUsd);
  const [running, setRunning] = useState<StepKind | null>(null);
  const [cost, setCost] = useState<{ readonly value: number | null } | null>(null);
  const [idSource] = useState(dialogIds);
  const step = useRef<{ readonly control: AbortController; readonly kind: StepKind } | null>(null);
  const modelsControl = useRef<AbortController | null>(null);
  const closed = useRef(false);
  const latest = useRef(props);
  latest.current = props;

  const list = ports.listImportModels ?? listImportModels;

  const stopStep = useCallback(() => {
    step.current?.control.abort();
    step.current = null;
    setRunning(null);
  }, []);

  /** Runs one step; undefined when it did not start or its result no longer counts. */
  const runStep = useCallback(async <T,>(kind: StepKind, body: (signal: AbortSignal) => Promise<T>): Promise<T | undefined> => {
    if (latest.current.disabled || !latest.current.canApply()) return undefined;
    step.current?.control.abort();
    const control = new AbortController();
    const own = { control, kind };
    step.current = own;
    setRunning(kind);
    setMessage(null);
    try {
      const result = await body(control.signal);
      return control.signal.aborted || closed.current || step.current !== own ? undefined : result;
    } catch (error) {
      if (!control.signal.aborted && !closed.current && step.current === own) setMessage(messageOf(error, IMPORT_TEXTS.documentRefused));
      return undefined;
    } finally {
      if (step.current === own) {
        step.current = null;
        setRunning(null);
      }
    }
  }, []);

  const newDraft = (next: ImportDraft | null) => {
    idSource.clear();
    setDraft(next);
    setDraftSerial((serial) => serial + 1);
  };

  const loadModels = useCallback(async () => {
    modelsControl.current?.abort();
    const control = new AbortController();
    modelsControl.current = control;
    setModels((before) => ({ ...before, loading: true, error: null }));
    try {
      const found = await list(locale, control.signal);
      if (control.signal.aborted) return;
      setModels({ list: found, loading: false, error: null });
      setModelId((chosen) => (chosen === '' && found.some((model) => model.id === latest.current.settings.modelId) ? latest.current.settings.modelId : chosen));
    } catch (error) {
      if (control.signal.aborted) return;
      setModels((before) => ({ ...before, loading: false, error: messageOf(error, IMPORT_TEXTS.documentRefused) }));
    }
  }, [list, locale]);

  // Opening loads the model list; closing stops whatever still runs.
  useEffect(() => {
    closed.current = false;
    void loadModels();
    return () => {
      closed.current = true;
      modelsControl.current?.abort();
      step.current?.control.abort();
      step.current = null;
    };
    // The list loads once on opening; a confirmation loads it again.
  }, []);

  // Another workspace: nothing of this import belongs to it.
  const seenRevision = useRef(props.workspaceRevision);
  useEffect(() => {
    if (seenRevision.current === props.workspaceRevision) return;
    seenRevision.current = props.workspaceRevision;
    stopStep();
    setDocument(null);
    setText('');
    newDraft(null);
    setCost(null);
    setMessage(DIALOG_TEXTS.workspaceChanged);
  }, [props.workspaceRevision]);

  // The project changed under a running step: what it read or sent was for the one before.
  // The apply's own commit changes the project too, and stops nothing.
  const seenProject = useRef(project);
  useEffect(() => {
    if (seenProject.current === project) return;
    seenProject.current = project;
    if (step.current === null || step.current.kind === 'apply') return;
    stopStep();
    setDocument(null);
    setMessage(DIALOG_TEXTS.projectChanged);
  }, [project]);

  // Another key or settings key: a request sent with the old one does not answer for the new.
  const keyIdentity = JSON.stringify([status?.configured, status?.storage, status?.label, status?.updatedAt, settings.apiKey]);
  const seenKey = useRef(keyIdentity);
  useEffect(() => {
    if (seenKey.current === keyIdentity) return;
    seenKey.current = keyIdentity;
    stopStep();
    newDraft(null);
    setCost(null);
  }, [keyIdentity]);

  const chooseSource = (next: Source) => {
    stopStep();
    setSource(next);
    setDocument(null);
    newDraft(null);
    setMessage(null);
    setCost(null);
  };

  const readDocument = async (file: File) => {
    newDraft(null);
    setDocument(null);
    setCost(null);
    const read = await runStep('extract', (signal) => latest.current.ports.extractDocument(file, signal, { renderAllPDFPages: asScans }));
    if (read !== undefined) setDocument(read);
  };

  const useText = () => {
    try {
      setDocument(textDocument(text));
      setMessage(null);
    } catch (error) {
      setMessage(messageOf(error, IMPORT_TEXTS.typeDescription));
    }
  };

  const readDraft = async (file: File) => {
    newDraft(null);
    const read = await runStep('draft', async () => {
      if (file.size > DRAFT_MAX_BYTES) throw new DraftFileError('proposal_too_large');
      const content = await file.text();
      try {
        return readDraftFile(content, file.name);
      } catch (error) {
        throw new Error(draftFileMessage(error));
      }
    });
    if (read !== undefined) newDraft(read);
  };

  const hasImage = document?.pages.some((page) => page.imageDataUrl !== undefined) === true;
  const offered = useMemo(() => models.list.filter((model) => !hasImage || model.supportsImages), [models.list, hasImage]);
  const model = offered.find((candidate) => candidate.id === modelId) ?? null;

  const requestFor = useCallback(
    (doc: ImportDocument, chosen: ImportModel): ImportRequest =>
      buildImportRequest(doc, { ...latest.current.settings, modelId: chosen.id, maxCostUsd: limit }, chosen, locale, keyAvailable),
    [limit, locale, keyAvailable],
  );

  // The live estimate: the request a confirmation would build now.
  const estimate = useMemo((): Estimate => {
    if (document === null || model === null) return null;
    try {
      return { estimate: requestFor(document, model).estimatedMaxUsd };
    } catch (error) {
      return { error: messageOf(error, IMPORT_TEXTS.documentRefused) };
    }
  }, [document, model, requestFor, settings]);

  const confirm = async () => {
    if (document === null || model === null || estimate === null || !('estimate' in estimate)) return;
    const shown = estimate.estimate;
    const doc = document;
    const chosenId = model.id;
    const origin = source === 'text' ? 'text' : 'document';
    const outcome = await runStep('recognize', async (signal) => {
      const fresh = await list(locale, signal);
      const chosen = fresh.find((candidate) => candidate.id === chosenId && (!hasImage || candidate.supportsImages));
      if (chosen === undefined) throw new Error(DIALOG_TEXTS.modelGone);
      const request = requestFor(doc, chosen);
      if (request.estimatedMaxUsd > shown + 1e-9) throw new Error(DIALOG_TEXTS.costChanged);
      const answer = await latest.current.ports.sendImport(request, latest.current.settings.apiKey, signal);
      const name = origin === 'text' ? translate(IMPORT_TEXTS.textSource) : doc.name;
      return { draft: draftFromReply(answer.extraction, origin, name), cost: answer.cost };
    });
    if (outcome === undefined) return;
    setCost({ value: outcome.cost });
    newDraft(outcome.draft);
  };

  const busy = running !== null;
  const blocked = disabled || busy;
  const showModels = source !== 'draft';
  return (
    <Modal title={translate(DIALOG_TEXTS.title)} onClose={props.onClose} wide>
      <div className="import-dialog" data-testid="import-dialog" data-step={running ?? 'idle'}>
        <fieldset className="import-dialog__sources">
          <legend>{translate(DIALOG_TEXTS.source)}</legend>
          {(
            [
              ['document', DIALOG_TEXTS.document],
              ['text', DIALOG_TEXTS.text],
              ['draft', DIALOG_TEXTS.draftFile],
            ] as const
          ).map(([value, label]) => (
            <label key={value}>
              <input type="radio" name="import-source" value={value} checked={source === value} onChange={() => chooseSource(value)} />
              <span>{translate(label)}</span>
            </label>
          ))}
        </fieldset>

        {source === 'document' ? (
          <section className="import-dialog__source">
            <p className="import-dialog__note">{translate(DIALOG_TEXTS.documentNote)}</p>
            <label className="import-dialog__option">
              <input
                type="checkbox"
                name="import-scans"
                checked={asScans}
                onChange={(event) => {
                  stopStep();
                  setAsScans(event.target.checked);
                  setDocument(null);
                  newDraft(null);
                }}
              />
              <span>{translate(DIALOG_TEXTS.asScans)}</span>
              <small>{translate(DIALOG_TEXTS.asScansHint)}</small>
            </label>
            <FilePicker
              testId="import-choose-document"
              inputTestId="import-document-file"
              accept={DOCUMENT_TYPES}
              disabled={blocked}
              label={translate(document === null ? DIALOG_TEXTS.chooseDocument : DIALOG_TEXTS.chooseAnother)}
              onFile={(file) => void readDocument(file)}
            />
            {document !== null ? (
              <p className="import-dialog__document" data-testid="import-document">
                <strong>{document.name}</strong> · {translate(DIALOG_TEXTS.pages, { p0: document.pages.length })} ·{' '}
                {translate(DIALOG_TEXTS.images, { p0: document.pages.filter((page) => page.imageDataUrl !== undefined).length })}
              </p>
            ) : null}
          </section>
        ) : null}

        {source === 'text' ? (
          <section className="import-dialog__source">
            <label className="import-dialog__text">
              <span>{translate(DIALOG_TEXTS.description)}</span>
              <textarea
                name="import-text"
                maxLength={100_000}
                rows={5}
                value={text}
                placeholder={translate(DIALOG_TEXTS.descriptionPlaceholder)}
                onChange={(event) => {
                  setText(event.target.value);
                  if (document !== null) setDocument(null);
                }}
              />
            </label>
            <p className="import-dialog__note">{translate(DIALOG_TEXTS.descriptionHint)}</p>
            <button type="button" className="planner-button" data-testid="import-use-text" disabled={blocked} onClick={useText}>
              {translate(DIALOG_TEXTS.useText)}
            </button>
            {document !== null ? (
              <p className="import-dialog__document" data-testid="import-document">
                <strong>{translate(IMPORT_TEXTS.textSource)}</strong> · {translate(DIALOG_TEXTS.characters, { p0: document.pages[0]?.text.length ?? 0 })}
              </p>
            ) : null}
          </section>
        ) : null}

        {source === 'draft' ? (
          <section className="import-dialog__source">
            <p className="import-dialog__note">{translate(DIALOG_TEXTS.draftExplanation)}</p>
            <FilePicker
              testId="import-choose-draft"
              inputTestId="import-draft-file"
              accept={DRAFT_TYPES}
              disabled={blocked}
              label={translate(DIALOG_TEXTS.chooseDraft)}
              onFile={(file) => void readDraft(file)}
            />
            {draft !== null ? (
              <p className="import-dialog__document">
                <strong>{draft.sourceName}</strong>
              </p>
            ) : null}
          </section>
        ) : null}

        {showModels ? (
          <section className="import-dialog__send">
            <label className="import-dialog__field">
              <span>{translate(DIALOG_TEXTS.model)}</span>
              <select name="import-model" data-testid="import-model" value={model?.id ?? ''} disabled={busy} onChange={(event) => setModelId(event.target.value)}>
                <option value="">{translate(DIALOG_TEXTS.chooseModel)}</option>
                {offered.map((candidate) => (
                  <option key={candidate.id} value={candidate.id}>
                    {candidate.name}
                  </option>
                ))}
              </select>
            </label>
            <label className="import-dialog__field">
              <span>{translate(DIALOG_TEXTS.limit)}</span>
              <input
                type="number"
                name="import-limit"
                min={0}
                max={1}
                step={0.01}
                value={limit}
                disabled={busy}
                onChange={(event) => {
                  const value = Number(event.target.value);
                  if (event.target.value !== '' && Number.isFinite(value) && value >= 0 && value <= 1) setLimit(value);
                }}
              />
            </label>
            {!keyAvailable ? (
              <button type="button" className="planner-button" data-testid="import-connect" onClick={props.onConfigurePersonal}>
                {translate(DIALOG_TEXTS.connect)}
              </button>
            ) : null}
            {models.error !== null ? (
              <p className="import-dialog__error" role="alert">
                {translate(models.error)}
              </p>
            ) : null}
            {estimate !== null ? (
              <p className="import-dialog__estimate" data-testid="import-estimate">
                {'error' in estimate ? translate(estimate.error) : translate(DIALOG_TEXTS.estimate, { p0: usd(estimate.estimate, locale) })}
              </p>
            ) : null}
            {document !== null && draft === null ? (
              <button
                type="button"
                className="planner-button planner-button--primary"
                data-testid="import-confirm"
                disabled={blocked || estimate === null || 'error' in estimate || models.loading}
                onClick={() => void confirm()}
              >
                {translate(running === 'recognize' ? DIALOG_TEXTS.recognizing : DIALOG_TEXTS.confirm)}
              </button>
            ) : null}
            <p className="import-dialog__note">{translate(DIALOG_TEXTS.cancelNote)}</p>
            {cost !== null ? (
              <p className="import-dialog__cost" data-testid="import-cost">
                {cost.value === null ? translate(DIALOG_TEXTS.costUnconfirmed) : translate(DIALOG_TEXTS.confirmedCost, { p0: usd(cost.value, locale) })}
              </p>
            ) : null}
          </section>
        ) : null}

        {message !== null ? (
          <p className="import-dialog__error" role="alert" data-testid="import-error">
            {translate(message)}
          </p>
        ) : null}

        {draft !== null ? (
          <ImportReview
            key={draftSerial}
            draft={draft}
            onDraft={setDraft}
            project={project}
            catalog={catalog}
            checks={ports.checks}
            ids={idSource.ids}
            disabled={disabled || (busy && running !== 'apply')}
            canApply={props.canApply}
            onApply={props.onApply}
            onClose={props.onClose}
            runStep={(body) => runStep('apply', body)}
          />
        ) : (
          <div className="import-dialog__actions">
            <button type="button" className="planner-button" onClick={props.onClose}>
              {translate(DIALOG_TEXTS.close)}
            </button>
            <button type="button" className="planner-button planner-button--primary" disabled>
              {translate(DIALOG_TEXTS.apply)}
            </button>
          </div>
        )}
      </div>
    </Modal>
  );
}

// A button that opens the file chooser of a hidden input; the input is
// emptied after each choice so the same file can be chosen again.
function FilePicker(props: {
  readonly testId: string;
  readonly inputTestId: string;
  readonly accept: string;
  readonly disabled: boolean;
  readonly label: string;
  readonly onFile: (file: File) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" className="planner-button" data-testid={props.testId} disabled={props.disabled} onClick={() => input.current?.click()}>
        {props.label}
      </button>
      <input
        ref={input}
        type="file"
        hidden
        accept={props.accept}
        data-testid={props.inputTestId}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) props.onFile(file);
        }}
      />
    </>
  );
}
