import { afterEach, describe, expect, it } from 'vitest';
import { points, type FileActions } from '../base/modules';
import { contribute } from '../base/points';
import type { MenuItem } from '../base/state';
import { appMenuItems } from './views/ProfileButton';

// The application menu as features fill it: import and export appear with the
// operations that do them, and the groups that features contribute land in
// their places.

const undo: (() => void)[] = [];
afterEach(() => {
  for (const u of undo.splice(0)) u();
});

/** Labels, with a submenu's labels in brackets and separators as "—". */
function shape(items: MenuItem[]): string[] {
  return items.map((it) => (it.separator ? '—' : it.submenu ? `${it.label} [${shape(it.submenu).join(', ')}]` : it.head ? `# ${it.label}` : it.label));
}

const op = () => undefined;

describe('application menu', () => {
  it.each<[string, FileActions, string[]]>([
    ['nothing to import or export: no data entries', {}, []],
    ['import only', { importFiles: op, importFolder: op }, ['Імпорт…', 'Імпорт папки (Obsidian)…']],
    [
      'export in each format and a backup',
      { exportAll: op, backup: op },
      ['Експорт [Усі нотатки: Markdown (.md), Усі нотатки: Word (.docx), Усі нотатки: Текст (.txt), —, Резервна копія (JSON)]'],
    ],
    ['a backup alone', { backup: op }, ['Експорт [Резервна копія (JSON)]']],
  ])('%s', (_name, files, data) => {
    undo.push(contribute(points.fileActions, files));
    const labels = shape(appMenuItems());
    const from = labels.indexOf('Модулі') + 1;
    const to = labels.indexOf('Профіль…');
    expect(labels.slice(from, to).filter((l) => l !== '—')).toEqual(data);
    expect(labels[0]).toBe('# Мій профіль');
    expect(labels.slice(1, 4)).toEqual(['Налаштування', 'Синхронізація', 'Модулі']);
  });

  it("lets a feature's own entry replace the frame's of the same name, in the feature's place", () => {
    let opened = '';
    undo.push(contribute(points.appMenu, { group: 'help', items: () => [{ label: 'Про застосунок', action: () => void (opened = 'feature') }] }));
    const labels = shape(appMenuItems());
    expect(labels.filter((l) => l === 'Про застосунок')).toHaveLength(1);
    void appMenuItems().find((i) => i.label === 'Про застосунок')!.action!();
    expect(opened).toBe('feature');
  });

  it("lets a feature's own entry of the same name replace the one built from file actions", () => {
    undo.push(
      contribute(points.fileActions, { exportAll: op, importFiles: op }),
      contribute(points.appMenu, { group: 'data', items: () => [{ label: 'Експорт', submenu: [{ label: 'Усі нотатки (свій)' }] }] }),
    );
    const items = appMenuItems();
    expect(shape(items).filter((l) => l.startsWith('Експорт') || l.startsWith('Імпорт'))).toEqual(['Імпорт…', 'Експорт [Усі нотатки (свій)]']);
  });

  it('runs an export in the format its entry names', async () => {
    const calls: string[] = [];
    undo.push(contribute(points.fileActions, { exportAll: (f) => void calls.push(String(f)) }));
    const exp = appMenuItems().find((i) => i.label === 'Експорт')!;
    for (const it of exp.submenu!) await it.action?.();
    expect(calls).toEqual(['md', 'docx', 'txt']);
  });

  it('tags the sync entry with the sync status', () => {
    const sync = appMenuItems().find((i) => i.label === 'Синхронізація');
    expect(sync?.tag).toBe('Лише на цьому пристрої');
  });

  it('puts contributed groups in their places, by order, and leaves out a group that fails', () => {
    undo.push(
      contribute(points.appMenu, { group: 'help', order: 2, items: () => [{ label: 'Що нового' }] }),
      contribute(points.appMenu, { group: 'help', order: 1, items: () => [{ label: 'Оновлення' }] }),
      contribute(points.appMenu, { group: 'account', items: () => [{ label: 'Увійти через Google…' }] }),
      contribute(points.appMenu, { group: 'data', items: () => [{ label: 'Автокопії…' }] }),
      contribute(points.appMenu, {
        group: 'data',
        items: () => {
          throw new Error('broken');
        },
      }),
    );
    const original = console.error;
    console.error = () => undefined;
    try {
      const labels = shape(appMenuItems());
      expect(labels.slice(labels.indexOf('Модулі'))).toEqual([
        'Модулі',
        '—',
        'Автокопії…',
        '—',
        'Профіль…',
        'Увійти через Google…',
        'Гарячі клавіші',
        'Про застосунок',
        'Оновлення',
        'Що нового',
      ]);
    } finally {
      console.error = original;
    }
  });
});
