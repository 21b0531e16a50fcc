import { describe, expect, it } from 'vitest';
import { translateWith } from '../../base/lib/i18n';
import en from '../en';
import { searchSettings, type SearchModule } from './settings-search';

const MODULES: SearchModule[] = [
  { id: 'board', name: 'Дошка', description: 'Нотатки як картки в колонках за статусом', enabled: false },
  { id: 'diary', name: 'Щоденник', description: 'Сторінки днів, події, нагадування й календар свят', enabled: true },
];
const english = (s: string) => translateWith(en, 'en', s);

describe('settings search', () => {
  it('finds the ZIP export by its text, in both languages', () => {
    const uk = searchSettings('  ZIP ', MODULES);
    expect(uk.map((r) => r.target)).toEqual(['data']);
    expect(uk[0].kind === 'entry' && uk[0].entry.text).toBe('Експорт усіх нотаток (ZIP)');
    const enResults = searchSettings('zip', MODULES, english);
    expect(enResults.map((r) => r.kind === 'entry' && english(r.entry.text))).toEqual(['Export all notes (ZIP)']);
  });

  it('matches keywords as well as texts', () => {
    expect(searchSettings('avatar', MODULES, english).map((r) => r.target)).toEqual(['profile']);
    expect(searchSettings('аватар', MODULES).map((r) => r.target)).toEqual(['profile']);
  });

  it('offers the Modules section for a word of a disabled module, its page for an enabled one', () => {
    expect(searchSettings('колонках', MODULES)).toEqual([{ kind: 'module', module: MODULES[0], target: 'modules' }]);
    expect(searchSettings('holiday', MODULES, english).map((r) => r.target)).toEqual(['mod:diary']);
  });

  it('shows nothing for an empty or blank query', () => {
    expect(searchSettings('', MODULES)).toEqual([]);
    expect(searchSettings('   ', MODULES)).toEqual([]);
  });
});
