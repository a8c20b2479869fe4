// The table import dialog. The chosen or dropped file goes whole to the table
// import, which checks its size before reading it; nothing is written until
// "Import".
import { useRef, useState, type DragEvent } from 'react';
import { unitVolume, type CargoItem, type PlanningEngine, type Project } from '../../engine';
import { translate } from '../../i18n';
import { hostErrorText, Modal } from '../../shell';
import { useMeasurements } from '../../units';
import { downloadCargoTemplate, FileRefusal, importCargoTable } from '../../workspace';
import { CARGO_MESSAGES } from './messages';
import { nonFiniteCells } from './import-check';

export interface CargoImportDialogProps {
  readonly project: Project;
  readonly engine: Pick<PlanningEngine, 'newCargoItem' | 'validateProject'>;
  readonly disabled?: boolean;
  /** Checks the whole cargo after the import and stores it; answers a text to show when it was refused. */
  readonly onImport: (rows: readonly CargoItem[], replace: boolean) => Promise<string | null>;
  readonly onClose: () => void;
  /** Opens the AI import; absent while that import is not part of the program. */
  readonly onAIImport?: () => void;
}

const PREVIEW_ROWS = 6;

interface ReadTable {
  readonly name: string;
  readonly rows: readonly CargoItem[];
}

/** The first three problems of the rows as the whole cargo, one per line; empty when there are none. */
export function tableProblems(engine: Pick<PlanningEngine, 'validateProject'>, project: Project, rows: readonly CargoItem[]): string[] {
  const cells = nonFiniteCells(rows);
  if (cells.length > 0) return cells.slice(0, 3);
  return engine.validateProject({ ...project, cargo: rows }).slice(0, 3);
}

export function CargoImportDialog({ project, engine, disabled = false, onImport, onClose, onAIImport }: CargoImportDialogProps) {
  const m = useMeasurements();
  const [table, setTable] = useState<ReadTable | null>(null);
  const [reading, setReading] = useState(false);
  const [error, setError] = useState<readonly string[]>([]);
  const [replace, setReplace] = useState(false);
  const [over, setOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const read = async (file: File) => {
    setReading(true);
    setError([]);
    try {
      const rows = await importCargoTable(file, engine);
      const problems = tableProblems(engine, project, rows);
      if (problems.length > 0) setError(problems);
      else setTable({ name: file.name, rows });
    } catch (failure) {
      if (failure instanceof FileRefusal) setError(failure.texts);
      else setError([failure instanceof Error && failure.message !== '' ? failure.message : CARGO_MESSAGES.readFailed]);
    } finally {
      setReading(false);
      if (input.current) input.current.value = '';
    }
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setOver(false);
    const file = event.dataTransfer.files[0];
    if (file && !reading && !disabled) void read(file);
  };
  const submit = async () => {
    if (!table) return;
    const refused = await onImport(table.rows, replace);
    if (refused !== null) setError([refused]);
  };
  const template = async () => {
    const result = await downloadCargoTemplate();
    if (result.status === 'error') setError([hostErrorText(result.error.code)]);
  };

  const units = table?.rows.reduce((sum, row) => sum + row.quantity, 0) ?? 0;
  const volume = table?.rows.reduce((sum, row) => sum + unitVolume(row) * row.quantity, 0) ?? 0;
  const size = (value: number) => m.n(value, 'length', 3);
  return (
    <Modal title={translate('Импорт груза')} onClose={onClose} wide>
      <div className="cargo-import" data-testid="cargo-import">
        <p>
          {translate(
            'Загрузите Excel или CSV. Столбцы без единиц — в сантиметрах и килограммах; _in и _lb — в дюймах и фунтах. Предпросмотр — в единицах проекта.',
          )}
        </p>
        {table === null ? (
          <button
            type="button"
            className={over ? 'cargo-import__drop cargo-import__drop--over' : 'cargo-import__drop'}
            data-testid="import-drop"
            disabled={reading || disabled}
            onClick={() => input.current?.click()}
            onDragOver={(event) => {
              event.preventDefault();
              setOver(true);
            }}
            onDragLeave={() => setOver(false)}
            onDrop={onDrop}
          >
            {reading ? (
              <strong>{translate('Чтение таблицы…')}</strong>
            ) : (
              <>
                <strong>{translate('Перетащите таблицу сюда')}</strong>
                <small>{translate('или нажмите, чтобы выбрать · .xlsx, .csv · до 10 МБ')}</small>
              </>
            )}
          </button>
        ) : (
          <div className="cargo-import__read" data-testid="import-preview">
            <p>
              <strong>{table.name}</strong>{' '}
              {translate('{p0} позиций · {p1} мест · {p2}', {
                p0: table.rows.length,
                p1: units,
                p2: `${m.n(volume, 'volume', 2)} ${m.u('volume')}`,
              })}{' '}
              <button type="button" className="planner-button" onClick={() => setTable(null)}>
                {translate('Выбрать другой файл')}
              </button>
            </p>
            <table className="cargo-import__preview">
              <thead>
                <tr>
                  <th>{translate('Груз')}</th>
                  <th>{(m.system === 'imperial' ? translate('Размеры, дюймы') : translate('Размеры, см'))}</th>
                  <th>{translate('Кол-во')}</th>
                </tr>
              </thead>
              <tbody>
                {table.rows.slice(0, PREVIEW_ROWS).map((row) => (
                  <tr key={row.id}>
                    <td>{row.name}</td>
                    <td>
                      {row.shape === 'cylinder' ? `Ø${size(row.length)} × ${size(row.height)}` : `${size(row.length)} × ${size(row.width)} × ${size(row.height)}`}
                    </td>
                    <td>{row.quantity}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            {table.rows.length > PREVIEW_ROWS ? <p>{translate('Ещё {p0} позиций', { p0: table.rows.length - PREVIEW_ROWS })}</p> : null}
            <label className="cargo-form__check">
              <input type="checkbox" checked={replace} onChange={(e) => setReplace(e.target.checked)} />
              <span>{translate('Заменить текущий список груза')}</span>
              <small className="cargo-form__hint">{translate('По умолчанию новые позиции добавляются к существующим.')}</small>
            </label>
          </div>
        )}
        <input
          ref={input}
          type="file"
          hidden
          accept=".xlsx,.csv"
          data-testid="import-file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (file) void read(file);
          }}
        />
        {error.length > 0 ? (
          <p className="cargo-form__error" role="alert" data-testid="import-error">
            {error.map((line, index) => (
              <span key={index} className="cargo-import__line">
                {translate(line)}
              </span>
            ))}
          </p>
        ) : null}
        <div className="cargo-import__more">
          {onAIImport ? (
            <button type="button" className="planner-button" onClick={onAIImport}>
              {translate('Импорт документа, текста или черновика')}
            </button>
          ) : null}
          <button type="button" className="planner-button" onClick={() => void template()}>
            {translate('Скачать шаблон CSV')}
          </button>
        </div>
        <p className="cargo-form__note">
          {translate(
            'Обязательные столбцы: name, length_cm/length_in, width_cm/width_in, height_cm/height_in, quantity. Вес: weight_kg/weight_lb; неизвестные значения оставьте пустыми. Столбцы без единиц остаются метрическими.',
          )}
        </p>
        <div className="cargo-form__actions">
          <button type="button" className="planner-button" onClick={onClose}>
            {translate('Отмена')}
          </button>
          <button
            type="button"
            className="planner-button planner-button--primary"
            disabled={disabled || reading || table === null}
            onClick={() => void submit()}
          >
            {table === null ? translate('Импортировать') : translate('Импортировать {p0} позиций', { p0: table.rows.length })}
          </button>
        </div>
      </div>
    </Modal>
  );
}
