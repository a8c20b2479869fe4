// The text of a failed cloud operation: the first rule that applies. Every
// text says what was kept.
import { msg } from '../i18n';
import { CloudHttpError } from './request';

export type OperationKind = 'auth' | 'organization' | 'save' | 'load' | 'export' | 'mfa' | 'delete';

export const cloudErrorTexts = Object.freeze({
  personalSpace: msg('Не удалось подключить личное облако. Локальные проекты сохранены.'),
  mfa: msg('Подтвердите второй фактор, чтобы продолжить.'),
  refreshed: msg('Сессия обновлена. Повторите действие: изменения не сохранены, оплата не списана.'),
  emailUnconfirmed: msg('Подтвердите адрес по ссылке из письма, затем войдите.'),
  passwordPolicy: msg('Используйте пароль не короче 12 символов.'),
  credentials: msg('Не удалось войти или зарегистрироваться. Проверьте адрес и пароль.'),
  localChanged: msg('Локальные данные изменились во время загрузки. Откройте облачную копию ещё раз.'),
  aiPending: msg('ИИ ещё отвечает на предыдущее сообщение.'),
  conflict: msg('Облачная копия изменилась. Сохраните локальную резервную копию JSON и загрузите облачную версию, прежде чем сохранять снова.'),
  expired: msg('Срок облачной сессии истёк. Войдите снова.'),
  forbidden: msg('У вас нет прав на это действие в этой организации.'),
  limit: msg('Достигнут дневной лимит облака. Попробуйте позже; дополнительной оплаты нет.'),
  size: msg('Рабочая область превышает лимит облачного хранилища.'),
  other: msg('Облачная операция не выполнена. Локальные данные сохранены; автоматического повтора нет.'),
});

export function cloudErrorText(error: unknown, kind: OperationKind): string {
  const code = error instanceof CloudHttpError ? error.code : '';
  const status = error instanceof CloudHttpError ? error.status : 0;
  if (code === 'personal_space_unavailable' || code === 'invalid_personal_space') return cloudErrorTexts.personalSpace;
  if (code === 'mfa_required' || code === 'mfa_step_up_required') return cloudErrorTexts.mfa;
  if (code === 'session_refreshed_retry') return cloudErrorTexts.refreshed;
  if (code === 'email_confirmation_required') return cloudErrorTexts.emailUnconfirmed;
  if (code === 'password_policy') return cloudErrorTexts.passwordPolicy;
  if (kind === 'auth' && (status === 400 || status === 401)) return cloudErrorTexts.credentials;
  if (code === 'local_changed') return cloudErrorTexts.localChanged;
  if (code === 'personal_ai_pending') return cloudErrorTexts.aiPending;
  if (status === 409) return cloudErrorTexts.conflict;
  if (status === 401) return cloudErrorTexts.expired;
  if (status === 403) return cloudErrorTexts.forbidden;
  if (status === 429) return cloudErrorTexts.limit;
  if (status === 413) return cloudErrorTexts.size;
  return cloudErrorTexts.other;
}
