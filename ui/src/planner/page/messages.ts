// Texts of the planner page that its flows show as toasts.
import { msg } from '../../i18n';

export const PAGE_MESSAGES = {
  projectUpdated: msg('Данные проекта обновлены'),
} as const;
