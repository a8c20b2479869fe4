// Texts of applying a personal AI proposal, shared by the panel and the planner that commits it.
import { msg } from '../i18n';

export const PLAN_CHANGED = msg('Текущий план изменился. Отправьте уточнение, чтобы учесть новые правки.');
export const APPLIED_TOAST = msg('Изменения личного ИИ сохранены в истории.');
