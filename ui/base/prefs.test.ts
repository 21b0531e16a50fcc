import { beforeEach, describe, expect, it } from 'vitest';

const store = new Map<string, string>();
let broken = false;
(globalThis as { localStorage?: unknown }).localStorage = {
  getItem: (k: string) => {
    if (broken) throw new Error('SecurityError');
    return store.has(k) ? store.get(k)! : null;
  },
  setItem: (k: string, v: string) => {
    if (broken) throw new Error('QuotaExceededError');
    store.set(k, String(v));
  },
  removeItem: (k: string) => void store.delete(k),
};

const { prefs, prefKeyOf, writePref, readPref } = await import('./prefs');

beforeEach(() => {
  store.clear();
  broken = false;
});

describe('typed preference readers', () => {
  it.each<[string, string | null, unknown]>([
    ['tavlet.trashDays', '30', 30],
    ['tavlet.trashDays', '5', 0],
    ['tavlet.trashDays', ' 7', 0],
    ['tavlet.trashDays', null, 0],
    ['tavlet.theme', 'dark', 'dark'],
    ['tavlet.theme', 'sepia', 'auto'],
    ['tavlet.font', 'golos', 'golos'],
    ['tavlet.font', 'comic', 'inter'],
    ['tavlet.noteFont', 'serif', 'serif'],
    ['tavlet.sort', 'title', 'title'],
    ['tavlet.sort', 'random', 'updated'],
    ['tavlet.typewriter', '1', true],
    ['tavlet.typewriter', 'true', false],
  ])('%s = %j reads as %j', (key, raw, expected) => {
    if (raw !== null) store.set(key, raw);
    const reader = {
      'tavlet.trashDays': prefs.trashDays,
      'tavlet.theme': prefs.theme,
      'tavlet.font': prefs.font,
      'tavlet.noteFont': prefs.noteFont,
      'tavlet.sort': prefs.sort,
      'tavlet.typewriter': prefs.typewriter,
    }[key]!;
    expect(reader()).toBe(expected);
  });

  it('turns a reminder display off only on an explicit false', () => {
    store.set('tavlet.remindUi', JSON.stringify({ chip: false, countdown: 0 }));
    expect(prefs.remindUi()).toEqual({ chip: false, countdown: true });
    store.set('tavlet.remindUi', 'garbage');
    expect(prefs.remindUi()).toEqual({ chip: true, countdown: true });
  });

  it('drops entries of the wrong type', () => {
    store.set('tavlet.pinnedTags', JSON.stringify(['work', 3, null, 'home/kids']));
    expect(prefs.pinnedTags()).toEqual(['work', 'home/kids']);
    store.set('tavlet.modules', JSON.stringify({ board: false, diary: 'yes', __proto__: true }));
    expect({ ...prefs.modules() }).toEqual({ board: false });
    store.set('tavlet.emoji', JSON.stringify(Array.from({ length: 40 }, (_, i) => String(i))));
    expect(prefs.emoji()).toHaveLength(32);
  });

  it('reads the profile of the active profile id when there is one', () => {
    store.set('tavlet.profile', JSON.stringify({ name: 'Гість', photo: '' }));
    store.set('tavlet.profile.p1', JSON.stringify({ name: 'Олена', photo: 'data:image/jpeg;base64,AA' }));
    expect(prefs.profile(null).name).toBe('Гість');
    expect(prefs.profile('p1')).toEqual({ name: 'Олена', photo: 'data:image/jpeg;base64,AA' });
    expect(prefs.profile('p2')).toEqual({ name: '', photo: '' });
  });

  it('never fails when the store itself fails', () => {
    broken = true;
    expect(() => writePref('tavlet.theme', 'dark')).not.toThrow();
    expect(readPref('tavlet.theme')).toBeNull();
    expect(prefs.theme()).toBe('auto');
    expect(prefs.modules()).toEqual({});
  });
});

describe('key registry', () => {
  it.each([
    ['tavlet.theme', 'tavlet.theme'],
    ['tavlet.mod.diary', 'tavlet.mod.'],
    ['tavlet.e2e.key.guest', 'tavlet.e2e.key.'],
    ['tavlet.sync', 'tavlet.sync'],
    ['tavlet.sync.p1', 'tavlet.sync.'],
    ['tavlet.diary.calcache.p1', 'tavlet.diary.calcache.'],
  ])('%s belongs to %s', (key, entry) => {
    expect(prefKeyOf(key)?.key).toBe(entry);
  });

  it.each(['tavlet.unknown', 'other.theme', 'tavlet.mod.'])('%s is not a known key', (key) => {
    expect(prefKeyOf(key)).toBeUndefined();
  });
});
