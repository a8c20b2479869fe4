// Texts of the projects, catalogue and help pages and of their actions.
import { msg } from '../../i18n';

// i18n-ignore: a duplicated project's name is stored with this suffix in every language.
export const PROJECT_COPY_SUFFIX = ' — копия';

export const PAGE_MESSAGES = {
  projectCopied: msg('Копия проекта создана'),
  projectImported: msg('Проект импортирован'),
  importFailed: msg('Ошибка импорта'),
  catalogSaved: msg('{p0} позиций сохранено в каталог'),
  catalogNothingNew: msg('Все эти грузы уже есть в каталоге'),
  catalogFilled: msg('Груз проекта сохранён в каталог'),
  catalogItemAdded: msg('{p0} добавлен в текущий проект'),
  catalogItemRemoved: msg('Позиция удалена из каталога'),
} as const;
