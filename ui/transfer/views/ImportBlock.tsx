import { t } from '../../base/i18n';
import { runMenuAction } from '../../notes/views/Menu';
import { importFiles, importFolder } from '../import';

/** Settings, data section: bringing notes in from files and folders of other applications. */
export function ImportBlock() {
  return (
    <div class="set-row import-block">
      <div>
        <div class="set-label">{t('Імпорт')}</div>
        <p class="set-hint">{t('Markdown і текст, Obsidian і Notion, HTML, Word, Google Keep, Evernote (.enex) і ZIP-архіви цих файлів.')}</p>
        <div class="export-all-buttons">
          <button type="button" class="btn btn-small" onClick={() => void runMenuAction(importFiles)}>
            {t('Імпорт файлів…')}
          </button>
          <button type="button" class="btn btn-small" onClick={() => void runMenuAction(importFolder)}>
            {t('Імпорт папки…')}
          </button>
        </div>
      </div>
    </div>
  );
}
