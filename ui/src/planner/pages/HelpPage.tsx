// How to work: the manuals, the two ways of working, the four steps, what
// the calculation covers, the older example and the other tools.
import { Cloud, HardDrive } from 'lucide-react';
import { useMemo, useState } from 'react';
import { msg, translate, useLocale } from '../../i18n';
import { DesktopManuals, ManualLink, ManualRunner, type ManualRunnerState, uiCapabilities } from '../../shell';
import { activeProjectOf } from '../state';
import { OPEN_CLOUD_EVENT } from '../../cloud';
import { usePlanner } from '../context';
import { addLegacyExample, requestTransport } from './actions';
import { PageHeading } from './PageHeading';
import type { PagePorts } from './ports';

const STEPS = [
  [
    msg('Добавьте груз'),
    msg('Укажите размеры, количество и вес одного места. Для цилиндра укажите диаметр и высоту. Оставьте массу пустой, если она неизвестна. Для больших списков используйте импорт Excel или CSV.'),
  ],
  [
    msg('Выберите транспорт'),
    msg('На вкладке «Транспорт» выберите контейнер или машину, задайте количество и проверьте внутренние размеры, дверной проём и грузоподъёмность. Нужен другой кузов? Введите свои размеры.'),
  ],
  [
    msg('Рассчитайте и проверьте'),
    msg('Нажмите «Рассчитать загрузку». Вращайте 3D-план, выбирайте груз и смотрите вкладку «Проверка». Неразмещённые места показаны с причинами. После изменения данных нужен новый расчёт.'),
  ],
  [
    msg('Передайте план загрузки'),
    msg('Проиграйте последовательность ползунком. Экспортируйте PDF со схемами, списком и координатами каждого места. Скачайте JSON-копию проекта, чтобы открыть его на другом устройстве.'),
  ],
] as const;

const DETAILS = [
  [
    msg('Что учитывает расчёт'),
    msg('Границы транспорта и дверного проёма, повороты, вертикальное положение, запрет штабелирования, размещение только на полу, горизонтальные зазоры и заявленный вес. Цилиндры проверяются как круги. Груз сверху должен полностью опираться на одну поверхность, для которой вы разрешили штабелирование.'),
  ],
  [
    msg('Что нужно проверить перед отправкой'),
    msg('Расчёт подбирает допустимую геометрию эвристическим методом и не гарантирует математически оптимальную загрузку. Прочность упаковки, крепление, доступ погрузчика, реальные ограничения перевозки и безопасность перевозки проверяются отдельно. Неизвестный вес не считается нулевым; при неполных данных центр тяжести не показывается.'),
  ],
] as const;

/** The bundled manuals through the shell, one action at a time, with the outcome's notice. */
function ShellManuals({ actions }: { actions: NonNullable<PagePorts['shell']>['actions'] }) {
  const locale = useLocale();
  const [state, setState] = useState<ManualRunnerState>({ busyLocale: null, notice: null });
  const runner = useMemo(() => new ManualRunner(actions, setState), [actions]);
  return (
    <>
      <DesktopManuals
        locale={locale}
        busyLocale={state.busyLocale}
        onSavePdf={(code) => void runner.run('savePdf', code)}
        onOpenOnline={(code) => void runner.run('openOnline', code)}
      />
      {state.notice ? (
        <p role={state.notice.tone === 'error' ? 'alert' : 'status'} className={`pages-notice pages-notice--${state.notice.tone}`} data-testid="help-notice">
          {translate(state.notice.message)}
        </p>
      ) : null}
    </>
  );
}

/** Without bundled manuals: the manual link and the manual as a download of the page. */
function ManualDownload({ withShell }: { withShell: boolean }) {
  const locale = useLocale();
  return (
    <p className="pages-manual-link">
      {withShell ? <ManualLink /> : null}
      <a className="planner-button" href={`/manuals/Tessmorvelle-manual-${locale}.pdf`} download={`Quillabrandt-manual-${locale}.pdf`}>
        {translate('Скачать руководство · PDF')}
      </a>
    </p>
  );
}

export function HelpPage({ ports }: { ports: PagePorts }) {
  const hasRows = usePlanner((state) => activeProjectOf(state.workspace).cargo.length > 0);
  const { store } = ports.write;
  const shell = ports.shell;
  const bundled = shell !== null && uiCapabilities(shell.capabilities).bundledManuals;
  return (
    <section className="planner-page pages-page" data-page="help" data-testid="help">
      <PageHeading eyebrow={msg('ОТ СПИСКА К ПОНЯТНОМУ ПЛАНУ')} title={msg('У каждого груза своё место')} description={msg('Четыре шага к готовому плану загрузки.')} />
      {shell !== null && bundled ? <ShellManuals actions={shell.actions} /> : <ManualDownload withShell={shell !== null} />}
      <div className="pages-grid pages-grid--two">
        <section className="pages-card help-card">
          <HardDrive size={20} aria-hidden="true" />
          <h3>{translate('Планировщик на вашем устройстве')}</h3>
          <p>{translate('Планируйте без аккаунта. После подготовки приложение работает без сети.')}</p>
          <p>{translate('Сохраните файл .quillabrandt для резервной копии и переноса на другое устройство.')}</p>
        </section>
        <section className="pages-card help-card">
          <Cloud size={20} aria-hidden="true" />
          <h3>{translate('Облако')}</h3>
          <p>{translate('Облако — синхронизация, резервные копии и защищённые 3D-ссылки.')}</p>
          <button type="button" className="planner-button" onClick={() => window.dispatchEvent(new CustomEvent(OPEN_CLOUD_EVENT))}>
            {translate('Облако')}
          </button>
        </section>
      </div>
      <ol className="help-steps">
        {STEPS.map(([title, text], index) => (
          <li key={title} className="pages-card help-step">
            <span className="help-step__number" aria-hidden="true">
              {String(index + 1).padStart(2, '0')}
            </span>
            <h3>{translate(title)}</h3>
            <p>{translate(text)}</p>
          </li>
        ))}
      </ol>
      <div className="help-details">
        {DETAILS.map(([title, text]) => (
          <details key={title} className="pages-card">
            <summary>{translate(title)}</summary>
            <p>{translate(text)}</p>
          </details>
        ))}
        <details className="pages-card">
          <summary>{translate('Об исходном примере')}</summary>
          <p>
            {translate(
              'Стартовый проект — учебный пример из отчёта по оборудованию. Размеры и количества приведены для демонстрации; перед реальной загрузкой проверьте вес и правила размещения.',
            )}
          </p>
          <button type="button" className="planner-button" disabled={ports.blocked} onClick={() => void addLegacyExample(ports.write, ports.calculateLayout)}>
            {translate('Старый пример с оборудованием')}
          </button>
        </details>
        <details className="pages-card" data-testid="other-tools">
          <summary>{translate('Другие инструменты')}</summary>
          <div className="help-tools">
            <button type="button" className="planner-button" title={translate('Отдельный вход на вашем собственном сервере')} onClick={() => store.getState().showPage('team')}>
              {translate('Собственный сервер команды')}
            </button>
            <button type="button" className="planner-button" onClick={() => store.getState().showPage('linkport')}>
              {translate('Linkport · перевозки')}
            </button>
            <button type="button" className="planner-button" disabled={!hasRows} onClick={() => requestTransport(store)}>
              {translate('Запросить транспорт')}
            </button>
          </div>
        </details>
      </div>
    </section>
  );
}
