// The app's wiring under its engine: the planner's runs, the workspace
// session with the close guard, the flows the root runs itself, the menu,
// the keys and window events, and the page with its dialogs and slots.
import { useCallback, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import {
  getNativePorts,
  type ShellPorts,
  CloseGuardDialog,
  ImportedKeyPrompt,
  useCloseGuard,
  type HostCloseRequest,
  DesktopUiProvider,
  useCloudPortSession,
  useMenuBridge,
  useVaultRefresh,
} from '../shell';
import { createConversationStore } from '../ai/dialogue';
import type { LoadedEngine } from '../engine';
import { currentLocale, loadCatalog, setLocale, subscribeLocale, useLocale } from '../i18n';
import { requestCloudSignOut, type CloudWorkspacePorts } from '../cloud';
import type { TeamWorkspaceProps } from '../team-server';
import type { LinkportWorkspaceProps } from '../freight';
import { UnitSystemProvider } from '../units';
import { browserStorage } from '../browser-storage';
import { useWorkspaceSession, type WorkspaceCodecPort, type WorkspaceSessionInputs, type WorkspaceSnapshot } from '../workspace';
import { createDocumentsWorker, createPackingWorker, DocumentsWorker } from '../workers';
import {
  redo as redoFlow,
  sharedRevisionCallbacks,
  switchProject as switchProjectFlow,
  undo as undoFlow,
  activeProjectOf,
  savedStateOf,
  watchSavedState,
  type SavedSources,
  type WritePorts,
  usePlanner,
  usePlannerContext,
  type ModalRegistry,
  ModalHost,
  restoreWorkspaceState,
  writeSharedLinks,
  storageChecks,
  Toast,
  CloudTeamDialog,
  ShareLinksDialog,
  EquipmentTab,
  ExternalLinkOpener,
  CalculateButton,
  FirstCalculation,
  FleetSearch,
  PlanningRuns,
  SearchControls,
  FindTransportButton,
  fleetModal,
  PalletsButton,
  palletsModal,
  historyModal,
  LoadHistoryButton,
  CargoList,
  CargoTabProvider,
  cargoDialogs,
  PersonalAIButton,
  PersonalAIDock,
  aiImportModal,
  documentRecognition,
  AxleReviewHost,
  ChecksTab,
  ChecksTabMark,
  CheckViewsProvider,
  type CheckViews,
  addNewProject,
  exportProjectJson,
  type PagePorts,
  BuildFromScratchButton,
  LayoutPreview,
  planDialogs,
  QualityMetrics,
  VisualizationCard,
  PageActionsProvider,
  pageDialogs,
  type PageActions,
  type PlannerPageSlots,
  ExperienceProvider,
  resolvePlannerExperience,
  useResolvedExperience,
  BrandingDialog,
  DocumentSettingsDialog,
  ExportMenu,
  ExportsProvider,
  exportInstructionsPdf,
  SimpleResultExports,
  type PlannerExportPorts,
  type StartWorkspace,
} from '../planner';
import { EngineStatus } from './EngineStatus';
import { hostCloseDecision, hostCloseFailed, hostFileOpened, workspaceOpened } from './host-hooks';
import { usePlannerKeys, useUpdateLock } from './input-guards';
import { Layout } from './Layout';
import {
  listenForMenu,
  listenForUpdateErrors,
  menuHandlers,
  plannerMenuContext,
  publishMenuLabels,
  RENDERER_SHORTCUTS,
} from './menu-actions';

import type { AppProps } from './App';
import { renderPage } from './routes';
import { useWindowEvents } from './window-events';

/** The plan views the check panels show a plan with. */
const PLAN_VIEWS: CheckViews = { QualityMetrics, LayoutPreview };

export function AppWiring({
  shell,
  loaded,
  start,
  useSession = useWorkspaceSession,
  dialogs,
  slots,
}: AppProps & { loaded: LoadedEngine; start: StartWorkspace }) {
  const { store, select, engine } = usePlannerContext();
  const locale = useLocale();
  const hostClose = shell?.capabilities.hostClose === true;
  const actions = store.getState();
  const workspace = usePlanner((s) => s.workspace);
  const project = activeProjectOf(workspace);
  const updateApplying = usePlanner((s) => s.updateApplying);
  const page = usePlanner((s) => s.page);
  const undoStack = usePlanner((s) => s.undoStack);
  const exporting = usePlanner((s) => s.exports.exporting);
  const hasPlan = usePlanner((s) => select.currentPlan(s) !== undefined);

  // ---- engine runs ---------------------------------------------------------------
  const runs = useMemo(() => new PlanningRuns({ store, engine, module: loaded.module, createWorker: createPackingWorker }), [engine, loaded.module, store]);
  const stopRuns = useCallback(() => runs.stopRuns(), [runs]);
  // The automatic first calculation follows the experience shown; a restore records the one of its workspace.
  const firstCalculation = useMemo(() => new FirstCalculation({ store, runs, experience: () => store.getState().experience.experience }), [store, runs]);
  useEffect(() => () => firstCalculation.dispose(), [firstCalculation]);
  const fleet = useMemo(() => new FleetSearch(runs.write), [runs]);
  useEffect(() => fleet.watch(), [fleet]);
  const fleetDialog = useMemo(() => fleetModal({ fleet, module: loaded.module }), [fleet, loaded.module]);

  // ---- the session and the close guard -------------------------------------------------
  const [conversationStore] = useState(() => createConversationStore(engine));
  const savedSources = useMemo<SavedSources>(
    () => ({ select, locale: { current: currentLocale, subscribe: subscribeLocale }, conversations: conversationStore }),
    [select, conversationStore],
  );
  const saved = useCallback(() => savedStateOf(store, savedSources), [store, savedSources]);
  // Every change of a saved part reaches the session as it happens: watched
  // before the session starts (in its layout effect, below), so the parts a
  // restore puts in place are told too.
  useLayoutEffect(() => watchSavedState(store, savedSources), [store, savedSources]);
  const checks = useMemo(() => storageChecks(store, browserStorage()), [store]);
  const restore = useCallback(
    (snapshot: WorkspaceSnapshot, encrypted: boolean, source: 'recovery' | 'file') =>
      restoreWorkspaceState(
        {
          store,
          stopRuns,
          conversations: conversationStore,
          onRestored: (epoch) => firstCalculation.record(epoch, resolvePlannerExperience('existing', store.getState().plannerExperience, undefined).experience),
          language: { current: currentLocale, load: loadCatalog, set: (next) => setLocale(next) },
        },
        snapshot,
        encrypted,
        source,
      ),
    [store, stopRuns, firstCalculation, conversationStore],
  );
  const [guardHolder] = useState<{ confirm: ReturnType<typeof useCloseGuard>['confirm'] | null }>({ confirm: null });
  const confirm = useCallback<ReturnType<typeof useCloseGuard>['confirm']>(
    (reason, target) => (guardHolder.confirm ? guardHolder.confirm(reason, target) : Promise.resolve({ decision: 'cancel' })),
    [guardHolder],
  );
  const hookDeps = useMemo(
    () => ({
      store,
      confirm,
      aiPending: () => conversationStore.hasPendingTurn(),
      stopForUpdate: () => {
        stopRuns();
        const s = store.getState();
        s.patch({ playing: false, dialogue: { ...s.dialogue, open: false } });
      },
    }),
    [store, confirm, stopRuns, conversationStore],
  );
  const nativePorts = shell ? getNativePorts() : null;
  const inputs: WorkspaceSessionInputs = {
    saved,
    checks: engine,
    onRestore: restore,
    onValidateStorage: checks.validate,
    onProtectionChange: checks.protectionChanged,
    onNotice: actions.notify,
    onWorkspaceOpened: (_source, notice, credential) => workspaceOpened(store, notice, credential),
    storageError: start.error,
    fromOlderLocalStore: start.fromOlderLocalStore,
    personalAIPending: () => conversationStore.hasPendingTurn(),
    // The shell's codec is built over the workspace's own snapshot type.
    ...(shell ? { codec: shell.codec as WorkspaceCodecPort } : {}),
    ...(nativePorts ? { host: nativePorts } : {}),
    ...(hostClose
      ? {
          onHostClose: (request: HostCloseRequest) => hostCloseDecision(hookDeps, request),
          onHostCloseFailed: (request: HostCloseRequest) => hostCloseFailed(store, request),
          onHostFileOpened: (event) => void hostFileOpened(hookDeps, event),
        }
      : {}),
  };
  const session = useSession(inputs);
  const experience = useResolvedExperience(store, session.bootstrap);
  // Flows read the session through the store at the moment they run.
  actions.bindSession(session);
  const guard = useCloseGuard(session.dirty, session.saveForLeave);
  guardHolder.confirm = guard.confirm;
  // The automatic first calculation waits for a ready session; leaving ready ends it.
  useEffect(() => firstCalculation.setReady(session.ready), [firstCalculation, session.ready]);
  const confirmLeave = useMemo(() => (hostClose ? () => confirm('open').then((answer) => answer.decision === 'proceed') : undefined), [hostClose, confirm]);

  // ---- flows the root runs itself -----------------------------------------------------
  const showPage = actions.showPage;
  const writePorts = useMemo<WritePorts>(() => ({ ...runs.write, saveSharedLinks: (links) => writeSharedLinks(links) }), [runs]);
  const addProject = useCallback(() => void addNewProject(writePorts), [writePorts]);
  const switchProject = useCallback(
    (id: string) => {
      if (store.getState().workspace.activeId !== id) void switchProjectFlow(writePorts, id);
    },
    [store, writePorts],
  );
  const undo = useCallback(() => void undoFlow(writePorts), [writePorts]);
  const redo = useCallback(() => void redoFlow(writePorts), [writePorts]);
  const openWorkspace = useCallback(async () => {
    if (store.getState().updateApplying) return;
    if (hostClose) {
      const answer = await confirm('open');
      if (answer.decision !== 'proceed' || store.getState().updateApplying) return;
    }
    await store.getState().session()?.open(null, { confirmed: hostClose });
  }, [store, hostClose, confirm]);

  // ---- menu ----------------------------------------------------------------------
  const cloudSession = useCloudPortSession(shell?.cloud);
  const menuContext = plannerMenuContext({
    sessionReady: session.ready,
    sessionBusy: session.busy,
    recoveryBlocked: session.recoveryBlocked,
    pendingUnlock: session.bootstrap === 'unlock',
    updateApplying,
    hasPlan,
    canUndo: undoStack.past.length > 0,
    canRedo: undoStack.future.length > 0,
    exporting,
    cloudEnabled: shell?.capabilities.cloudBroker === true,
    hasCloudSession: cloudSession !== undefined && cloudSession.state !== 'signedOut',
  });
  const handlers = useMemo(
    () =>
      menuHandlers({
        store,
        addProject,
        openWorkspace: () => void openWorkspace(),
        exportPdf: () => void exportInstructionsPdf({ write: writePorts }),
        undo,
        redo,
        signOut: requestCloudSignOut,
      }),
    [store, addProject, openWorkspace, undo, redo, writePorts],
  );
  const publishMenuState = useCallback((flags: Parameters<ShellPorts['publishMenuState']>[0]) => shell?.publishMenuState(flags), [shell]);
  const menu = useMenuBridge(shell?.runtime.platform ?? 'web', shell ? RENDERER_SHORTCUTS : [], menuContext, handlers, publishMenuState);
  useEffect(() => (shell ? listenForMenu(shell, store, menu.dispatch) : undefined), [shell, menu.dispatch, store]);
  useEffect(() => {
    if (shell) publishMenuLabels(shell);
  }, [shell, locale]);

  // ---- keys, update lock, window events ------------------------------------------------
  const keyActions = useMemo(
    () => ({
      undo: () => handlers.undo?.(),
      redo: () => handlers.redo?.(),
      escape: () => {
        const s = store.getState();
        s.patch({ selectedUnitId: null, selectedCargoId: null });
        s.patchExports({ menuOpen: false });
      },
      editorOpen: () => store.getState().editor.open,
    }),
    [handlers, store],
  );
  usePlannerKeys(keyActions);
  useUpdateLock(shell !== null && updateApplying);
  useEffect(() => (shell ? listenForUpdateErrors(shell, store) : undefined), [shell, store]);
  useWindowEvents(store, showPage);
  useVaultRefresh(shell?.ai, shell?.cloud);

  // ---- the page ------------------------------------------------------------------
  const palletsDialog = useMemo(() => palletsModal({ module: loaded.module, write: writePorts }), [loaded.module, writePorts]);
  const historyDialog = useMemo(() => historyModal({ ports: writePorts }), [writePorts]);
  const aiImportDialog = useMemo(
    () => aiImportModal({ write: writePorts, calculate: (next) => void runs.calculateLayout(next), keyPort: shell?.ai ?? null, conversations: conversationStore, recognition: documentRecognition }),
    [writePorts, runs, shell, conversationStore],
  );
  const registry = useMemo<ModalRegistry>(
    () => ({ branding: BrandingDialog, cloudTeam: CloudTeamDialog, share: ShareLinksDialog, documentSettings: DocumentSettingsDialog, fleet: fleetDialog, pallets: palletsDialog, layoutHistory: historyDialog, aiImport: aiImportDialog, ...cargoDialogs, ...planDialogs(runs), ...pageDialogs, ...dialogs }),
    [fleetDialog, palletsDialog, historyDialog, aiImportDialog, dialogs, runs],
  );
  const epoch = usePlanner((s) => s.epoch);
  const editBlocked = usePlanner((s) => s.updateApplying) || !session.editReady;
  const team = useMemo<TeamWorkspaceProps>(
    () => ({
      onGuest: () => showPage('planner'),
      // Callbacks made for this epoch: a revision handed back after a restore opens nothing.
      ...sharedRevisionCallbacks(writePorts, epoch),
      onNotice: (text: string) => store.getState().notify(text),
      canEdit: () => store.getState().canEdit(),
    }),
    [showPage, writePorts, epoch, store],
  );
  const sharedLinks = usePlanner((s) => s.sharedLinks);
  const localPlan = usePlanner(select.currentPlan);
  const localLink = sharedLinks.get(project.id);
  const teamProps = useMemo<TeamWorkspaceProps>(
    () => ({ ...team, editDisabled: editBlocked, localProject: project, localPlan, localLink }),
    [team, editBlocked, project, localPlan, localLink],
  );
  const freightCompose = usePlanner((s) => s.freightCompose);
  const linkport = useMemo<LinkportWorkspaceProps>(
    () => ({ project, plan: localPlan, compose: freightCompose, onNotice: (text) => store.getState().notify(text) }),
    [project, localPlan, freightCompose, store],
  );
  // The slots are elements made here: kept across renders, they would keep
  // the texts of the language they were made in, so a switch makes them anew.
  const frame = useMemo<PlannerPageSlots>(
    () => ({
      ...slots,
      tabs: {
        cargo: <CargoList />,
        equipment: <EquipmentTab ports={writePorts} runs={runs} />,
        checks: <ChecksTab ports={writePorts} runs={runs} blocked={editBlocked} />,
        ...slots?.tabs,
      },
      tabMarks: { checks: <ChecksTabMark />, ...slots?.tabMarks },
      calculate: <CalculateButton runs={runs} blocked={editBlocked} />,
      // One line per button; the page shows them in its own order.
      toolbarButtons: {
        findTransport: <FindTransportButton fleet={fleet} blocked={editBlocked} />,
        pallets: <PalletsButton blocked={editBlocked} />,
        buildFromScratch: <BuildFromScratchButton runs={runs} blocked={editBlocked} />,
        personalAi: <PersonalAIButton />,
        loadHistory: <LoadHistoryButton />,
        improve: <SearchControls runs={runs} blocked={editBlocked} />,
        ...slots?.toolbarButtons,
      },
      visualization: slots?.visualization ?? <VisualizationCard runs={runs} blocked={editBlocked} />,
      exportControl: <ExportMenu />,
      simpleExports: <SimpleResultExports />,
    }),
    [slots, runs, fleet, editBlocked, writePorts, locale],
  );
  const cargoTab = useMemo(() => ({ ports: writePorts, editBlocked }), [writePorts, editBlocked]);
  const dialogueOpen = usePlanner((s) => s.dialogue.open);
  const dialogueDisabled = session.busy || !session.ready;
  // The elements below are kept while what they are given stays, so a step
  // of the session or the store renders only the parts that show it; each
  // is made anew on a language switch, for the texts it translated.
  const dialogue = useMemo(
    () => (
      <PersonalAIDock
        keyPort={shell?.ai ?? null}
        conversations={conversationStore}
        module={loaded.module}
        writePorts={writePorts}
        runs={runs}
        disabled={dialogueDisabled}
        editDisabled={editBlocked}
      />
    ),
    [shell, conversationStore, loaded.module, writePorts, runs, dialogueDisabled, editBlocked, locale],
  );
  const exportPorts = useMemo(() => ({ store, engine, bridge: nativePorts?.bridge ?? null }), [store, engine, nativePorts]);
  const downloadCopy = useCallback(() => void exportProjectJson(exportPorts), [exportPorts]);
  const pages = useMemo<PagePorts>(
    () => ({ write: writePorts, exports: exportPorts, blocked: editBlocked, shell, calculateLayout: (next) => runs.calculateLayout(next) }),
    [writePorts, exportPorts, editBlocked, shell, runs],
  );
  const version = shell?.app.version ?? null;
  const pageActions = useMemo<PageActions>(
    () => ({ ports: writePorts, calculate: (next) => void runs.calculateLayout(next), editBlocked, openWorkspace: () => void openWorkspace(), version }),
    [writePorts, runs, editBlocked, openWorkspace, version],
  );
  const documentsWorker = useMemo(() => new DocumentsWorker(loaded.module, createDocumentsWorker), [loaded.module]);
  useEffect(() => () => documentsWorker.dispose(), [documentsWorker]);
  const exportControls = useMemo<PlannerExportPorts>(
    () => ({
      write: writePorts,
      files: exportPorts,
      blocked: editBlocked,
      shareDialog: registry.share !== undefined,
      worker: documentsWorker,
    }),
    [writePorts, exportPorts, editBlocked, registry, documentsWorker],
  );
  // A file or copy being put in place leaves the page up (its edits wait on
  // the gate): taken down, the 3D view's drawing context would be made and
  // its shaders compiled again, which holds the page's thread for a second.
  const sessionRestoring =
    !session.ready && session.loaded && (session.bootstrap === 'existing' || session.bootstrap === 'absent') && !session.recoveryBlocked && session.pendingName === null;
  const sessionReady = session.ready;
  const openExternal = shell?.actions.openExternal;
  const main = useMemo(
    () => (
      <>
        <ExternalLinkOpener open={openExternal}>
          {renderPage(page, { shell, sessionReady, sessionRestoring, slots: frame, showPage, team: teamProps, linkport, dialogue, dialogueOpen, pages })}
        </ExternalLinkOpener>
        <EngineStatus loaded={loaded} started={sessionReady} />
      </>
    ),
    [openExternal, page, shell, sessionReady, sessionRestoring, frame, showPage, teamProps, linkport, dialogue, dialogueOpen, pages, loaded, locale],
  );
  const cloudWorkspace = useMemo<CloudWorkspacePorts>(
    () => ({
      checks: engine,
      revision: workspace,
      canSnapshot: () => {
        const current = store.getState().session();
        return current !== null && current.ready && !current.busy && current.canEdit();
      },
      snapshot: () => {
        const current = store.getState().session();
        if (!current) throw new Error('The workspace session is not ready.');
        return current.getSnapshot();
      },
      restore: async (snapshot) => {
        if (!store.getState().canEdit()) throw new Error('local_restore_refused');
        await store.getState().session()?.restoreSnapshot(snapshot);
      },
      aiPending: () => conversationStore.hasPendingTurn(),
      confirmLeave: () => (confirmLeave ? confirmLeave() : Promise.resolve(store.getState().session()?.guard() === true)),
    }),
    [engine, workspace, store, conversationStore, confirmLeave],
  );
  const hosts = useMemo(
    () => (
      <>
        <ModalHost registry={registry} />
        <AxleReviewHost runs={runs} blocked={editBlocked} />
      </>
    ),
    [registry, runs, editBlocked, locale],
  );
  const body = (
    <ExportsProvider value={exportControls}>
    <ExperienceProvider value={experience}>
    <PageActionsProvider value={pageActions}>
    <CargoTabProvider value={cargoTab}>
    <CheckViewsProvider value={PLAN_VIEWS}>
    <UnitSystemProvider value={project.unitSystem}>
      <Layout shell={shell} session={session} showPage={showPage} addProject={addProject} switchProject={switchProject} onDownloadCopy={downloadCopy} confirmOpen={confirmLeave} cloudWorkspace={cloudWorkspace}>
        {main}
      </Layout>
      {hosts}
      <Toast />
      {hostClose ? (
        <CloseGuardDialog state={guard.state} fileName={session.fileName} onSave={guard.save} onDiscard={guard.discard} onCancel={guard.cancel} />
      ) : null}
      {shell ? <ImportedKeyPrompt ai={shell.ai} /> : null}
    </UnitSystemProvider>
    </CheckViewsProvider>
    </CargoTabProvider>
    </PageActionsProvider>
    </ExperienceProvider>
    </ExportsProvider>
  );
  if (!shell) return body;
  return (
    <DesktopUiProvider shell={shell} requestSignOut={requestCloudSignOut} confirmLeave={confirmLeave}>
      {body}
    </DesktopUiProvider>
  );
}
