import { describe, expect, it } from 'vitest';
import { chooseDatabaseName, normalizeRegistry } from '../../notes/lib/dbname';
import { currentUserOf, deviceName, seedJournal, switchRegistry, updateUserRecord, type UserRecord } from './profiles';

const user = (id: string, extra: Partial<UserRecord> = {}): UserRecord => ({ id, email: id + '@example.com', gname: '', gphoto: '', admin: false, ...extra });
const same = (s: string) => s;

describe('device name', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', 'Edge · Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 OPR/105.0', 'Opera · Linux'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14.1; rv:121.0) Gecko/20100101 Firefox/121.0', 'Firefox · Mac'],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36', 'Chrome · Android'],
    ['Mozilla/5.0 (iPad; CPU OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/604.1', 'Safari · iPhone'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 Version/17.1 Mobile/15E148 Safari/604.1', 'Safari · iPhone'],
    ['SomeBot/1.0', 'Браузер'],
    ['Chrome/120.0', 'Chrome'],
  ])('%s → %s', (ua, want) => {
    expect(deviceName(ua, false, same)).toBe(want);
  });

  it('inside the desktop shell is the Windows app, in the interface language', () => {
    expect(deviceName('Chrome/120.0 Windows', true, (s) => (s === 'Windows-застосунок' ? 'Windows app' : s))).toBe('Windows app');
  });
});

describe('switching profiles', () => {
  it('the first profile takes over the device database; the guest and later profiles get their own', () => {
    let reg = normalizeRegistry(null);
    expect(chooseDatabaseName(reg)).toBe('tavlet');

    reg = switchRegistry(reg, 'pA', user('pA'));
    expect(reg).toMatchObject({ active: 'pA', adopted: true });
    expect(chooseDatabaseName(reg)).toBe('tavlet');
    expect(currentUserOf(reg).email).toBe('pA@example.com');

    reg = switchRegistry(reg, null);
    expect(chooseDatabaseName(reg)).toBe('tavlet-guest');
    expect(currentUserOf(reg)).toMatchObject({ id: null, email: '', admin: false });

    reg = switchRegistry(reg, 'p.B', user('p.B'));
    expect(chooseDatabaseName(reg)).toMatch(/^tavlet-p-pB/);

    // Signing in again reopens the same database and keeps the record.
    reg = switchRegistry(switchRegistry(reg, null), 'pA');
    expect(chooseDatabaseName(reg)).toBe('tavlet');
    expect(currentUserOf(reg).email).toBe('pA@example.com');
  });

  it('the user record is replaced only for a profile the device knows', () => {
    const reg = switchRegistry(normalizeRegistry(null), 'pA', user('pA'));
    expect(updateUserRecord(reg, 'pZ', user('pZ'))).toBeNull();
    const next = updateUserRecord(reg, 'pA', user('pA', { admin: true }))!;
    expect(currentUserOf(next).admin).toBe(true);
    expect(currentUserOf(reg).admin).toBe(false);
  });
});

describe('a new profile’s settings journal', () => {
  it('overlays what the server holds and takes the Google name and photo only where none is set', () => {
    const stored = { 'settings.theme': { v: 'dark', t: 5 }, 'profile.name': { v: 'Ада', t: 3 } };
    const prefs = { 'settings.theme': { v: 'light', t: 9 }, 'settings.font': { v: 'golos', t: 2 }, broken: { v: 1 } };
    const out = seedJournal(stored, prefs, user('pA', { gname: 'Ada L', gphoto: 'https://photo' }), 100);
    expect(out).toEqual({
      'settings.theme': { v: 'light', t: 9 },
      'settings.font': { v: 'golos', t: 2 },
      'profile.name': { v: 'Ада', t: 3 },
      'profile.photo': { v: 'https://photo', t: 100 },
    });
    expect(seedJournal({}, null, user('pB'), 1)).toEqual({});
  });
});
