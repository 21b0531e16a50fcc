import { t } from '../../base/i18n';
import { runMenuAction } from '../../notes/views/Menu';
import { exportNotes } from '../export';
import { FORMATS } from '../lib/export';

const LABELS = { md: 'Markdown (.md)', docx: 'Word (.docx)', txt: 'Текст (.txt)' } as const;

/** Settings, data section: one button per format, for every note. */
export function ExportAllBlock() {
  return (
    <div class="set-row export-all">
      <div>
        <div class="set-label">{t('Експорт усіх нотаток (архів ZIP)')}</div>
        <p class="set-hint">{t('Кожна нотатка окремим файлом у теках, як у застосунку; картинки поруч.')}</p>
        <div class="export-all-buttons">
          {FORMATS.map((f) => (
            <button key={f} type="button" class="btn btn-small" onClick={() => void runMenuAction(() => exportNotes(f))}>
              {t(LABELS[f])}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
