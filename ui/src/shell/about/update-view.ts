// What the update line of the About panel shows for the update port's status.
import type { UpdateInstallOutcome, UpdateStatus } from '../host';
import { msg } from '../../i18n';

export type UpdateTone = 'neutral' | 'info' | 'success' | 'danger';
/** The action a button runs; the decline button of a ready update cancels it. */
export type UpdateActionId = 'check' | 'cancel' | 'install';

export interface UpdateButton {
  readonly id: UpdateActionId;
  readonly label: string;
}

export interface UpdateView {
  readonly visible: true;
  readonly version: string | null;
  readonly tone: UpdateTone;
  /** A source text, possibly with {p0} for the version. */
  readonly title: string | null;
  readonly detail: string | null;
  readonly busy: boolean;
  readonly buttons: readonly UpdateButton[];
}

export interface UpdateViewOptions {
  readonly checked?: boolean;
  readonly installError?: string | null;
  readonly installing?: boolean;
}

const CHECK: UpdateButton = Object.freeze({ id: 'check', label: msg('Проверить обновления') });
const CANCEL: UpdateButton = Object.freeze({ id: 'cancel', label: msg('Отмена') });
const INSTALL: UpdateButton = Object.freeze({ id: 'install', label: msg('Установить обновление') });
const DECLINE: UpdateButton = Object.freeze({ id: 'cancel', label: msg('Отклонить обновление') });

const errorTexts: Readonly<Record<string, string>> = Object.freeze(
  Object.assign(Object.create(null) as Record<string, string>, {
    network: msg('Не удалось проверить обновления. Проверьте подключение к интернету.'),
    insecure_transport: msg('Источник обновлений не прошёл проверку безопасности. Обновление не установлено.'),
    malformed_response: msg('Источник обновлений ответил непонятными приложению данными. Обновление не установлено.'),
    unsupported: msg('Обновления отключены в этой предварительной версии.'),
    write_failed: msg('Не удалось подготовить установку. Приложение осталось открытым, ваши данные не изменены.'),
    not_found: msg('Подготовленного обновления нет. Проверьте обновления ещё раз.'),
    session_busy: msg('Сейчас уже открыт другой вопрос о закрытии. Закройте его и попробуйте снова.'),
  }),
);
const GENERAL_UPDATE_ERROR = msg('Не удалось обновить приложение. Ничего не изменено.');

/** The update error sentence (a source text) for an error code. */
export function updateErrorText(code: string | null | undefined): string {
  return typeof code === 'string' && Object.hasOwn(errorTexts, code) ? (errorTexts[code] as string) : GENERAL_UPDATE_ERROR;
}

/** The error code of a failed install answer, or null when the host asked to restart. */
export function installErrorCode(answer: UpdateInstallOutcome): string | null {
  if (answer.status !== 'error') return null;
  return typeof answer.code === 'string' && answer.code !== '' ? answer.code : 'internal';
}

type Row = Omit<UpdateView, 'visible' | 'version'>;

const row = (tone: UpdateTone, title: string | null, busy: boolean, buttons: readonly UpdateButton[], detail: string | null = null): Row => ({
  tone,
  title,
  detail,
  busy,
  buttons,
});

function withVersion(version: string | null, known: string, unknown: string): string {
  return version !== null ? known : unknown;
}

export function updateView(status: UpdateStatus, options: UpdateViewOptions = {}): UpdateView {
  const { version } = status;
  const installing = options.installing === true;
  const installError = options.installError ?? null;
  let body: Row;
  if (installError !== null) {
    body = row('danger', updateErrorText(installError), false, status.state === 'ready' ? [INSTALL, DECLINE] : [CHECK]);
  } else {
    switch (status.state) {
      case 'disabled':
        body = row('neutral', msg('Обновления отключены в этой предварительной версии.'), false, []);
        break;
      case 'idle':
        body = row('neutral', options.checked === true ? msg('У вас последняя версия.') : null, false, [CHECK]);
        break;
      case 'checking':
        body = row('info', msg('Проверка обновлений…'), true, [CANCEL]);
        break;
      case 'available':
        body = row('info', withVersion(version, msg('Доступна версия {p0}.'), msg('Доступно обновление')), true, [CANCEL]);
        break;
      case 'downloading':
        body = row('info', withVersion(version, msg('Загрузка версии {p0}…'), msg('Загрузка обновления…')), true, [CANCEL]);
        break;
      case 'ready':
        body = row(
          'success',
          withVersion(version, msg('Версия {p0} готова к установке.'), msg('Обновление готово к установке.')),
          installing,
          installing ? [] : [INSTALL, DECLINE],
          msg('Сначала сохраните рабочую область. Перед перезапуском приложение спросит о несохранённых изменениях.'),
        );
        break;
      case 'error': {
        const code = status.error?.code ?? 'internal';
        body = row('danger', updateErrorText(code), false, code === 'unsupported' ? [] : [CHECK]);
        break;
      }
    }
  }
  return { visible: true, version, ...body };
}
