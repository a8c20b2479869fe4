// The personal AI side panel: the settings with the key and the model, the
// conversation of the active project, the draft of an unaccepted proposal
// with its review, and the composer. Sending and applying go through the
// dialogue module; the plan changes only through the planner's `onApply`.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ComponentType } from 'react';
import { type AiPort, useCredentialStatus } from '../../shell';
import type { HistoryEntry, Plan, Project } from '../../engine';
import { msg, translate, useLocale } from '../../i18n';
import type { DraftCandidate, PersonalAIConversation, PersonalAITurn } from '../conversations';
import { redactSecrets } from '../secrets';
import type { PersonalAISettings } from '../settings';
import { aiStateKey } from '../state-key';
import {
  COMMAND_MAX_LENGTH,
  MODELS_UNREADABLE,
  PLAN_NEEDED,
  buildDialogueRequest,
  listModels,
  type ConversationStore,
  type DialogueEngine,
  type ModelInfo,
  type ProposalRunPorts,
} from '../dialogue';
import { KeyPanel, type KeyAction } from './KeyPanel';
import { ProposalReview } from './ProposalReview';
import { APPLY_FAILED, NO_MODELS, fallbackModel, keyResultMessage, modelOptionText, selectionText, usd } from './format';
import { PLAN_CHANGED, applyRefusal, sendTurn } from './send-turn';
import './panel.css';

export interface PanelSelection {
  readonly cargoId: string | null;
  readonly unitId: string | null;
  /** The shown vehicle, from 0. */
  readonly container: number;
}

/** What the planner answers to an apply: written, refused because the plan changed, or not written. */
export type ApplyOutcome = 'applied' | 'changed' | 'failed';

export interface PersonalAIPanelPorts {
  /** The key port; null where the host has none. */
  readonly key: AiPort | null;
  readonly store: ConversationStore;
  readonly engine: DialogueEngine;
  readonly proposal: ProposalRunPorts;
  readonly listModels?: typeof listModels;
  readonly now?: () => number;
}

export interface PersonalAIPanelProps {
  readonly project: Project;
  readonly plan: Plan | null;
  readonly history: readonly HistoryEntry[];
  readonly selection: PanelSelection;
  readonly settings: PersonalAISettings;
  /** The session is busy or not ready: the whole panel is inert. */
  readonly disabled: boolean;
  readonly editDisabled: boolean;
  /** The edit gate, asked at the moment of each change. */
  readonly canStart: () => boolean;
  readonly onSettings: (settings: PersonalAISettings) => void;
  readonly onApply: (candidate: DraftCandidate, baseStateKey: string) => Promise<ApplyOutcome>;
  readonly onCalculate: () => void;
  readonly onClose: () => void;
  readonly ports: PersonalAIPanelPorts;
  /** The plan preview of the planner's plan views. */
  readonly Preview?: ComponentType<{ project: Project; plan: Plan | null }> | undefined;
}

const SUGGESTIONS = [
  msg('Почему этот груз стоит здесь?'),
  msg('Найди вариант с более низким центром тяжести'),
  msg('Замени первый контейнер на HC'),
] as const;
const OUTPUT_TOKEN_CHOICES = [1024, 2048, 4000] as const;

interface ModelsState {
  readonly list: readonly ModelInfo[];
  readonly loading: boolean;
  readonly error: string | null;
  /** When the list last loaded (ms), or null. */
  readonly loadedAt: number | null;
}

const NO_MODEL_LIST: ModelsState = { list: [], loading: false, error: null, loadedAt: null };

function useConversation(store: ConversationStore, projectId: string): PersonalAIConversation {
  const read = () => store.conversationOf(projectId);
  return useSyncExternalStore(store.subscribeConversations, read, read);
}

function useRevision(store: ConversationStore): number {
  return useSyncExternalStore(store.subscribeConversations, store.conversationRevision, store.conversationRevision);
}

export function PersonalAIPanel(props: PersonalAIPanelProps) {
  const { project, plan, history, selection, settings, disabled, editDisabled, canStart, ports } = props;
  const { store, engine } = ports;
  const now = ports.now ?? Date.now;
  const locale = useLocale();
  const conversation = useConversation(store, project.id);
  const revision = useRevision(store);
  const status = useCredentialStatus(ports.key) ?? null;
  const keyAvailable = status?.configured === true;

  const [models, setModels] = useState<ModelsState>(NO_MODEL_LIST);
  const [settingsOpen, setSettingsOpen] = useState(!keyAvailable);
  const [sending, setSending] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [keyError, setKeyError] = useState<string | null>(null);
  const [reviewing, setReviewing] = useState(false);
  const sendControl = useRef<AbortController | null>(null);
  const modelsControl = useRef<AbortController | null>(null);
  // Callbacks read the latest props through this, so a late answer never acts on an old render.
  const latest = useRef(props);
  latest.current = props;

  const changeSettings = useCallback((next: PersonalAISettings) => {
    if (latest.current.canStart()) latest.current.onSettings(next);
  }, []);

  const loadModels = useCallback(async () => {
    modelsControl.current?.abort();
    const control = new AbortController();
    modelsControl.current = control;
    setModels((before) => ({ ...before, loading: true, error: null }));
    try {
      const list = await (ports.listModels ?? listModels)(locale, control.signal);
      if (control.signal.aborted) return;
      setModels({ list, loading: false, error: list.length === 0 ? NO_MODELS : null, loadedAt: now() });
      const chosen = fallbackModel(list, latest.current.settings.modelId);
      if (chosen !== null) changeSettings({ ...latest.current.settings, modelId: chosen });
    } catch (error) {
      if (control.signal.aborted) return;
      const message = error instanceof Error && error.message !== '' ? error.message : MODELS_UNREADABLE;
      setModels((before) => ({ ...before, loading: false, error: message }));
    } finally {
      if (modelsControl.current === control) modelsControl.current = null;
    }
  }, [ports.listModels, locale, now, changeSettings]);

  // The send's own ending clears the flags: it always settles once aborted.
  const stopChat = useCallback(() => sendControl.current?.abort(), []);

  // Opening loads the list; closing stops whatever still runs.
  useEffect(() => {
    void loadModels();
    return () => {
      modelsControl.current?.abort();
      sendControl.current?.abort();
    };
    // The list loads once on opening; later loads come from the key and the refresh button.
  }, []);

  // Another workspace was loaded: nothing running belongs to it any more.
  const seenRevision = useRef(revision);
  useEffect(() => {
    if (seenRevision.current === revision) return;
    seenRevision.current = revision;
    sendControl.current?.abort();
    modelsControl.current?.abort();
    modelsControl.current = null;
    setReviewing(false);
    setNotice(null);
    setKeyError(null);
    setModels((before) => ({ ...before, loading: false }));
  }, [revision]);

  // A different key (or none) must not answer a request sent with the old one.
  const keyIdentity = status ? JSON.stringify([status.configured, status.storage, status.label, status.updatedAt]) : '';
  const seenKey = useRef(keyIdentity);
  useEffect(() => {
    if (seenKey.current === keyIdentity) return;
    seenKey.current = keyIdentity;
    stopChat();
  }, [keyIdentity, stopChat]);

  const onKeyResult = useCallback(
    (action: KeyAction, envelope: unknown) => {
      const message = keyResultMessage(envelope);
      setKeyError(message);
      if (message !== null || (envelope as { ok?: unknown } | undefined)?.ok !== true) return;
      if (action === 'set') {
        setSettingsOpen(false);
        void loadModels();
      } else setSettingsOpen(true);
    },
    [loadModels],
  );

  const disconnect = () => {
    if (!ports.key) return;
    stopChat();
    const port = ports.key;
    void port
      .removeCredential()
      .catch(() => undefined)
      .then((envelope) => onKeyResult('remove', envelope));
  };

  const model = models.list.find((candidate) => candidate.id === settings.modelId) ?? null;
  const text = conversation.composer ?? '';
  const stateKey = useMemo(() => (plan === null ? null : aiStateKey(project, plan, engine)), [project, plan, engine]);
  const draft = conversation.draft;
  const draftCurrent = draft !== null && stateKey !== null && draft.baseStateKey === stateKey;

  const setComposer = (value: string) => {
    if (!canStart()) return;
    const current = store.conversationOf(project.id);
    store.storeConversation(project.id, { ...current, composer: redactSecrets(value, settings.apiKey).slice(0, COMMAND_MAX_LENGTH) });
  };

  const dialogueSelection = useMemo(
    () => ({ cargoId: selection.cargoId, unitId: selection.unitId, container: selection.container }),
    [selection.cargoId, selection.unitId, selection.container],
  );

  // The live check: the same capacity and request checks a send makes, on the current inputs.
  const check = useMemo((): { readonly error: string } | { readonly estimate: number } | null => {
    if (!keyAvailable || plan === null || model === null || text.trim() === '') return null;
    try {
      store.checkConversationCapacity(project.id);
    } catch (error) {
      return { error: (error as Error).message };
    }
    const command = redactSecrets(text.trim(), settings.apiKey);
    const built = buildDialogueRequest(engine, project, plan, dialogueSelection, conversation, history, command, locale, model, settings);
    return built.ok ? { estimate: built.request.estimatedMaxUsd } : { error: built.message };
  }, [keyAvailable, plan, model, text, store, project, settings, engine, dialogueSelection, conversation, history, locale]);

  const canSend =
    !editDisabled && !disabled && keyAvailable && model !== null && plan !== null && text.trim() !== '' && !models.loading && check !== null && !('error' in check);

  const send = async () => {
    if (!canStart() || sendControl.current !== null || !keyAvailable || plan === null || model === null || text.trim() === '') return;
    const control = new AbortController();
    sendControl.current = control;
    setSending(true);
    setNotice(null);
    try {
      const outcome = await sendTurn(
        { engine, store, proposal: ports.proposal },
        {
          projectId: project.id,
          project,
          plan,
          history,
          selection: dialogueSelection,
          text,
          locale,
          model,
          settings,
          modelsLoadedAt: models.loadedAt,
          now: now(),
        },
        control.signal,
      );
      if (outcome.kind === 'refused' && !control.signal.aborted) setNotice(outcome.message);
    } finally {
      if (sendControl.current === control) {
        sendControl.current = null;
        setSending(false);
      }
    }
  };

  const markTurn = (turnId: string, mark: 'applied' | 'discarded') => {
    const current = store.conversationOf(project.id);
    store.storeConversation(project.id, {
      ...current,
      draft: null,
      turns: current.turns.map((turn) => (turn.id === turnId ? { ...turn, [mark]: true } : turn)),
    });
  };

  const discard = () => {
    if (draft === null || !canStart()) return;
    markTurn(draft.turnId, 'discarded');
    setReviewing(false);
  };

  const apply = async () => {
    if (draft === null || !canStart() || sendControl.current !== null) return;
    const refusal = applyRefusal(engine, project, plan, conversation);
    if (refusal !== null) return setNotice(refusal);
    const startedAt = store.conversationRevision();
    const outcome = await latest.current.onApply(draft.candidate, draft.baseStateKey);
    if (store.conversationRevision() !== startedAt) return;
    if (outcome === 'applied') {
      if (store.conversationOf(project.id).draft?.turnId === draft.turnId) markTurn(draft.turnId, 'applied');
      setReviewing(false);
      setNotice(null);
    } else setNotice(outcome === 'changed' ? PLAN_CHANGED : APPLY_FAILED);
  };

  const turns = conversation.turns;
  const lastTurn = turns.at(-1);
  const list = useRef<HTMLOListElement>(null);
  const scrollMark = `${turns.length}:${lastTurn?.status ?? ''}`;
  useEffect(() => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [scrollMark]);

  return (
    <aside className="ai-panel" aria-labelledby="ai-panel-title" data-testid="personal-ai-panel" inert={disabled}>
      <header className="ai-panel__header">
        <h2 id="ai-panel-title">
          {translate('Личный ИИ')}
          {' · OpenRouter'}
        </h2>
        <p className="ai-panel__project">{project.name}</p>
        <button type="button" className="ai-panel__close" aria-label={translate('Закрыть личный ИИ')} onClick={props.onClose}>
          ×
        </button>
      </header>

      <div className="ai-panel__account">
        <span>{keyAvailable ? translate('Ваш ключ подключён') : translate('Используйте свой ключ OpenRouter')}</span>
        <button type="button" aria-expanded={settingsOpen} onClick={() => setSettingsOpen((open) => !open)}>
          {translate('Настройки')}
        </button>
      </div>

      {settingsOpen ? (
        <section className="ai-panel__settings">
          <p>{translate('Запросы идут напрямую в OpenRouter и оплачиваются с вашего счёта. Регистрация в Quillabrandt не нужна.')}</p>
          {ports.key ? <KeyPanel port={ports.key} status={status} error={keyError} beforeRemove={stopChat} onResult={onKeyResult} /> : null}
          <label htmlFor="ai-panel-model">{translate('Модель OpenRouter')}</label>
          <select
            id="ai-panel-model"
            value={model ? model.id : ''}
            disabled={models.loading}
            onChange={(event) => changeSettings({ ...settings, modelId: event.target.value })}
          >
            <option value="" disabled>
              {models.loading ? translate('Загрузка моделей…') : translate('Выберите модель')}
            </option>
            {models.list.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {modelOptionText(entry, locale)}
              </option>
            ))}
          </select>
          <div className="ai-panel__prices">
            <span>{translate('Цена ввода / вывода за миллион токенов, USD')}</span>
            <button type="button" disabled={models.loading} onClick={() => void loadModels()}>
              {translate('Обновить модели и цены')}
            </button>
          </div>
          {models.error ? (
            <p className="ai-panel__error" role="alert">
              {translate(models.error)}
            </p>
          ) : null}
          <label htmlFor="ai-panel-limit">{translate('Лимит на запрос, USD')}</label>
          <input
            id="ai-panel-limit"
            type="number"
            min={0}
            max={1}
            step={0.01}
            value={settings.maxCostUsd}
            onChange={(event) => {
              const value = event.target.valueAsNumber;
              if (Number.isFinite(value) && value >= 0 && value <= 1) changeSettings({ ...settings, maxCostUsd: value });
            }}
          />
          <label htmlFor="ai-panel-tokens">{translate('Максимум токенов ответа')}</label>
          <select
            id="ai-panel-tokens"
            value={settings.maxOutputTokens}
            onChange={(event) => changeSettings({ ...settings, maxOutputTokens: Number(event.target.value) })}
          >
            {OUTPUT_TOKEN_CHOICES.map((tokens) => (
              <option key={tokens} value={tokens}>
                {tokens}
              </option>
            ))}
            {OUTPUT_TOKEN_CHOICES.includes(settings.maxOutputTokens as (typeof OUTPUT_TOKEN_CHOICES)[number]) ? null : (
              <option value={settings.maxOutputTokens}>{settings.maxOutputTokens}</option>
            )}
          </select>
        </section>
      ) : keyAvailable ? (
        <div className="ai-panel__model-bar">
          <span translate="no">{model?.name ?? settings.modelId}</span>
          <button type="button" onClick={disconnect}>
            {translate('Отключить и удалить ключ')}
          </button>
          {keyError ? (
            <p className="ai-panel__error" role="alert">
              {translate(keyError)}
            </p>
          ) : null}
        </div>
      ) : null}

      <div className="ai-panel__context">
        <strong>{draftCurrent ? translate('Продолжаем непринятый черновик') : translate('Обсуждаем текущий план')}</strong>
        <span>{selectionText(project, plan?.placements ?? [], selection)}</span>
      </div>

      <ol className="ai-panel__turns" ref={list} aria-live="polite">
        {turns.length === 0 ? (
          <li className="ai-panel__welcome">
            <strong>{translate('Давайте обсудим размещение')}</strong>
            <p>{translate('Выберите груз на схеме и опишите, что нужно изменить. Предложение можно уточнять следующими сообщениями.')}</p>
            {SUGGESTIONS.map((suggestion) => (
              <button key={suggestion} type="button" disabled={editDisabled} onClick={() => setComposer(translate(suggestion))}>
                {translate(suggestion)}
              </button>
            ))}
          </li>
        ) : (
          turns.map((turn) => <Turn key={turn.id} turn={turn} locale={locale} />)
        )}
      </ol>

      {draft !== null ? (
        <div className="ai-panel__draft" data-testid="ai-draft" data-current={draftCurrent}>
          <strong>{draftCurrent ? translate('Одно непринятое предложение') : translate('План изменился — предложение устарело')}</strong>
          <span>
            {draft.candidate.changedUnits} {translate('мест с новой позицией · текущий план сохранён')}
          </span>
          <button type="button" onClick={() => setReviewing(true)}>
            {translate('Сравнить')}
          </button>
          <button type="button" disabled={editDisabled} onClick={discard}>
            {translate('Отменить предложение')}
          </button>
        </div>
      ) : null}

      {notice ? (
        <p className="ai-panel__error" role="alert" data-testid="ai-notice">
          {translate(notice)}
        </p>
      ) : null}

      <section className="ai-panel__composer">
        {plan === null ? (
          <div className="ai-panel__needs">
            <p>{translate(PLAN_NEEDED)}</p>
            <button type="button" disabled={editDisabled} onClick={props.onCalculate}>
              {translate('Рассчитать загрузку')}
            </button>
          </div>
        ) : !keyAvailable ? (
          <p className="ai-panel__needs">{translate('Подключите свой ключ в настройках выше.')}</p>
        ) : null}
        <label htmlFor="ai-panel-message">{translate('Сообщение личному ИИ')}</label>
        <textarea
          id="ai-panel-message"
          maxLength={COMMAND_MAX_LENGTH}
          placeholder={translate('Что изменить в загрузке?')}
          value={text}
          onChange={(event) => setComposer(event.target.value)}
        />
        {check !== null ? (
          'error' in check ? (
            <p className="ai-panel__error" role="alert" data-testid="ai-check">
              {translate(check.error)}
            </p>
          ) : (
            <p className="ai-panel__estimate" data-testid="ai-check">
              {translate('Текущие данные проекта и сообщения будут отправлены в OpenRouter.')}{' '}
              {translate('Оценка максимум {p0}', { p0: usd(check.estimate, locale) })}
            </p>
          )
        ) : null}
        {sending ? (
          <button type="button" onClick={stopChat}>
            {translate('Стоп')}
          </button>
        ) : (
          <button type="button" className="ai-panel__send" disabled={!canSend} onClick={() => void send()}>
            {translate('Отправить с вашим ключом')}
          </button>
        )}
        <p className="ai-panel__note">
          {translate('Каждая отправка — один запрос. Автоматических повторов нет. Предложения применяются только после вашего подтверждения.')}
        </p>
      </section>

      {reviewing && draft !== null ? (
        <ProposalReview
          candidate={draft.candidate}
          current={{ project, plan }}
          outdated={!draftCurrent}
          applyDisabled={editDisabled || sending || !draftCurrent}
          Preview={props.Preview}
          onContinue={() => setReviewing(false)}
          onDiscard={discard}
          onApply={() => void apply()}
        />
      ) : null}
    </aside>
  );
}

function Turn({ turn, locale }: { turn: PersonalAITurn; locale: string }) {
  return (
    <li className={`ai-panel__turn ai-panel__turn--${turn.status}`} data-status={turn.status}>
      <p className="ai-panel__command">{turn.command}</p>
      <p className="ai-panel__model" translate="no">
        {turn.model}
      </p>
      {turn.status === 'pending' ? (
        <p className="ai-panel__pending">{translate('ИИ отвечает…')}</p>
      ) : turn.status === 'error' ? (
        <p className="ai-panel__error">{translate(turn.error ?? '')}</p>
      ) : turn.reply ? (
        <div className="ai-panel__reply">
          <p>{turn.reply.reply}</p>
          {turn.reply.questions.length > 0 ? (
            <ul>
              {turn.reply.questions.map((question, index) => (
                <li key={index}>{question}</li>
              ))}
            </ul>
          ) : null}
        </div>
      ) : null}
      {turn.applied ? <p className="ai-panel__mark">{translate('Принято в историю загрузки')}</p> : null}
      {turn.discarded ? <p className="ai-panel__mark">{translate('Предложение отменено')}</p> : null}
      {turn.status !== 'pending' ? (
        <p className="ai-panel__cost">
          {turn.cost === null
            ? translate('Стоимость не подтверждена. Проверьте активность в OpenRouter.')
            : translate('Учтено {p0}', { p0: usd(turn.cost, locale) })}
        </p>
      ) : null}
    </li>
  );
}
