import { effect } from '@preact/signals';
import * as appClock from '../base/clock';
import { setFont, setNoteFont, setTheme } from '../base/appearance';
import { language, storeLanguage } from '../base/i18n';
import { isModuleEnabled, modules, setModuleEnabled } from '../base/modules';
import { prefs, readPref, writeJsonPref, writePref } from '../base/prefs';
import { state } from '../base/state';
import { endpoints } from './api';
import { encryptionPoint, type EncryptionHooks, type SyncClock } from './engine';
import { configuredConnection, profileId } from './connection';
import type { SyncConnection } from './lib/address';
import { groupOn, mergeJournal, outgoing, parseGroups, parseJournal, sameValue, type Journal, type SyncGroup } from './lib/journal';

// Profile settings that follow the user from device to device. Each setting is
// exchanged on its own and the newest change wins; a device may keep whole
// groups to itself.
//
// Settings sync is an instance made at start-up from what it works with (the
// profile and its connection, the server call, the clock and timers, the
// preference store); its registry, journal, watchers, timer and flags live in
// it, so a test makes one instance per device instead of reloading the module.

export interface SyncedSetting {
  key: string;
  group: SyncGroup;
  get(): unknown;
  set(value: unknown): void;
}

/** The per-device store the journal and the group switches are kept in. */
export interface SettingsPrefs {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export interface SettingsTimers {
  /** Runs `run` once after `ms`; returns its cancel. */
  after(ms: number, run: () => void): () => void;
}

export interface SettingsSyncParts {
  /** The signed-in profile whose settings travel; null for the guest, who exchanges none. */
  profileId: string | null;
  /** The profile's server and device token, or null while none is configured. */
  connection(): Pick<SyncConnection, 'url' | 'token'> | null;
  api: Pick<typeof endpoints, 'profileSync'>;
  /** The encryption that speaks for the account when the exchange starts. */
  encryption(): EncryptionHooks;
  /** Journal times are app time, the quiet gap between exchanges is device time. */
  clock: Pick<SyncClock, 'appNow' | 'deviceNow'>;
  timers: SettingsTimers;
  prefs: SettingsPrefs;
  /** The settings every page has; modules add their own with `register`. */
  builtIns(): SyncedSetting[];
}

const GROUPS_KEY = 'tavlet.syncgroups';
const QUIET_MS = 20_000;
const CHANGE_DELAY_MS = 1500;

export function createSettingsSync(parts: SettingsSyncParts) {
  // Named apart from the page's own profile and preferences, which the fixed
  // entries below use.
  const { api, clock, timers } = parts;
  const profile = parts.profileId;
  const store = parts.prefs;
  const journalKey = 'tavlet.prefs.' + (profile ?? 'guest');
  const pushedKey = journalKey + '.pushed';

  const registry = new Map<string, SyncedSetting>();
  const watchers = new Map<string, () => void>();
  const remembered = new Map<string, string>();
  let journal: Journal = {};
  let started = false;
  let applying = false;
  let inFlight = false;
  let lastExchange = 0;
  let cancelChange: (() => void) | null = null;

  function writeJson(key: string, value: unknown): void {
    let text: string;
    try {
      text = JSON.stringify(value);
    } catch {
      return;
    }
    store.write(key, text);
  }

  function loadJournal(): void {
    journal = parseJournal(store.read(journalKey) ?? '');
  }
  function saveJournal(): void {
    writeJson(journalKey, journal);
  }
  function pushedTime(): number {
    const v = Number(store.read(pushedKey) ?? 0);
    return Number.isFinite(v) ? v : 0;
  }

  function groups(): Record<string, boolean> {
    return parseGroups(store.read(GROUPS_KEY));
  }
  function isGroupOn(group: string): boolean {
    return groupOn(groups(), group);
  }

  function applyValue(entry: SyncedSetting, value: unknown): void {
    applying = true;
    try {
      entry.set(value);
    } catch (err) {
      console.error(`applying setting ${entry.key} failed`, err);
    } finally {
      applying = false;
    }
    remembered.set(entry.key, JSON.stringify(entry.get()));
  }

  function watch(entry: SyncedSetting): void {
    remembered.set(entry.key, JSON.stringify(entry.get()));
    const stop = effect(() => {
      const text = JSON.stringify(entry.get());
      if (text === remembered.get(entry.key)) return;
      remembered.set(entry.key, text);
      if (!applying) recordChange(entry.key);
    });
    watchers.set(entry.key, stop);
  }

  function applyJournalValue(entry: SyncedSetting): void {
    const j = journal[entry.key];
    if (j && isGroupOn(entry.group) && !sameValue(j.v, entry.get())) applyValue(entry, j.v);
  }

  function recordChange(key: string): void {
    const entry = registry.get(key);
    if (!entry || !isGroupOn(entry.group)) return;
    journal[key] = { v: structuredClone(entry.get()), t: clock.appNow() };
    saveJournal();
    changeHook();
  }

  function changeHook(): void {
    if (!started) return;
    cancelChange?.();
    cancelChange = timers.after(CHANGE_DELAY_MS, () => {
      cancelChange = null;
      void exchange(true);
    });
  }

  async function exchange(force = false): Promise<void> {
    if (!profile || inFlight) return;
    const conn = parts.connection();
    if (!conn) return;
    const on = groups();
    const out = outgoing(journal, (k) => registry.get(k)?.group, on, pushedTime());
    if (!force && Object.keys(out).length === 0 && clock.deviceNow() - lastExchange < QUIET_MS) return;
    inFlight = true;
    const t0 = clock.appNow();
    try {
      // Under encryption the values travel sealed like notes; a device that
      // cannot seal them sends nothing rather than plain values.
      const enc = parts.encryption();
      const encState = await enc.state();
      if (encState === 'locked') return;
      const sealed = encState === 'on';
      if (sealed && (!enc.sealSettings || !enc.openSettings)) return;
      const ans = await api.profileSync(conn.url, conn.token, sealed ? await enc.sealSettings!(out) : out);
      const received = sealed ? await enc.openSettings!(ans?.prefs) : ans?.prefs;
      const merged = mergeJournal(journal, received);
      journal = merged.journal;
      for (const key of merged.stored) {
        const entry = registry.get(key);
        if (entry && groupOn(on, entry.group) && !sameValue(journal[key].v, entry.get())) applyValue(entry, journal[key].v);
      }
      if (merged.stored.length) saveJournal();
      store.write(pushedKey, String(t0));
      lastExchange = clock.deviceNow();
    } catch (err) {
      // Silent: the same entries go out with the next exchange.
      console.warn('settings exchange failed', err);
    } finally {
      inFlight = false;
    }
  }

  return {
    /** The group switches of this device; only an explicit false is off. */
    groups,
    /** Switches a group; switching one on sends its settings soon. */
    setGroup(group: SyncGroup, on: boolean): void {
      writeJson(GROUPS_KEY, { ...groups(), [group]: on });
      if (on) changeHook();
    },
    /** Called by the watcher and by code that changes a setting outside the watched state. */
    recordChange,
    /** Every journal entry goes to the server again with the next exchange (sealed, once encryption is on). */
    resend(): void {
      store.write(pushedKey, '0');
      changeHook();
    },
    /** Adds a setting (a module's own); returns its removal. */
    register(entry: SyncedSetting): () => void {
      registry.set(entry.key, entry);
      if (started) {
        applyJournalValue(entry);
        watch(entry);
      }
      return () => {
        registry.delete(entry.key);
        watchers.get(entry.key)?.();
        watchers.delete(entry.key);
      };
    },
    /** The exchange with `/profile/sync`; only a signed-in profile exchanges settings. */
    exchange,
    /** Starts the exchange for this device's profile; returns its stop. */
    start(): () => void {
      if (started) return () => {};
      loadJournal();
      for (const e of parts.builtIns()) registry.set(e.key, e);
      started = true;
      for (const entry of registry.values()) {
        applyJournalValue(entry);
        watch(entry);
      }
      return () => {
        started = false;
        for (const stop of watchers.values()) stop();
        watchers.clear();
        cancelChange?.();
        cancelChange = null;
      };
    },
  };
}

export type SettingsSync = ReturnType<typeof createSettingsSync>;

// ---------------------------------------------------------------------------
// The fixed entries

const oneOf = <T extends string>(v: unknown, allowed: readonly T[], fallback: T): T => (allowed.includes(v as T) ? (v as T) : fallback);
const bool = (v: unknown) => v === true;

function profileKey(): string {
  return profileId ? 'tavlet.profile.' + profileId : 'tavlet.profile';
}

function fixedEntries(): SyncedSetting[] {
  return [
    {
      key: 'profile.name',
      group: 'profile',
      get: () => state.profile.value.name,
      set: (v) => {
        state.profile.value = { ...state.profile.peek(), name: typeof v === 'string' ? v : '' };
        writeJsonPref(profileKey(), state.profile.peek());
      },
    },
    {
      key: 'profile.photo',
      group: 'profile',
      get: () => state.profile.value.photo,
      set: (v) => {
        state.profile.value = { ...state.profile.peek(), photo: typeof v === 'string' && (v === '' || v.startsWith('data:image/')) ? v : '' };
        writeJsonPref(profileKey(), state.profile.peek());
      },
    },
    { key: 'settings.theme', group: 'appearance', get: () => state.theme.value, set: (v) => setTheme(oneOf(v, ['auto', 'light', 'dark'] as const, 'auto')) },
    {
      key: 'settings.font',
      group: 'appearance',
      get: () => state.font.value,
      set: (v) => setFont(oneOf(v, ['inter', 'source', 'golos', 'system', 'onest'] as const, 'inter')),
    },
    // Stored for the next start; the running interface keeps its language.
    { key: 'settings.lang', group: 'appearance', get: () => prefs.lang() ?? language, set: (v) => storeLanguage(v === 'en' ? 'en' : 'uk') },
    { key: 'settings.noteFont', group: 'appearance', get: () => state.noteFont.value, set: (v) => setNoteFont(v === 'serif' ? 'serif' : 'ui') },
    {
      key: 'settings.sort',
      group: 'lists',
      get: () => state.sort.value,
      set: (v) => {
        const s = oneOf(v, ['updated', 'created', 'title'] as const, 'updated');
        state.sort.value = s;
        writePref('tavlet.sort', s);
      },
    },
    {
      key: 'settings.groupSub',
      group: 'lists',
      get: () => state.groupSub.value,
      set: (v) => {
        state.groupSub.value = bool(v);
        writePref('tavlet.groupSub', bool(v) ? '1' : '0');
      },
    },
    {
      key: 'settings.pinnedTags',
      group: 'lists',
      get: () => state.pinnedTags.value,
      set: (v) => {
        const list = Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
        state.pinnedTags.value = list;
        writeJsonPref('tavlet.pinnedTags', list);
      },
    },
    {
      key: 'settings.trashDays',
      group: 'notes',
      get: () => prefs.trashDays(),
      set: (v) => writePref('tavlet.trashDays', String(v === 7 || v === 30 || v === 90 ? v : 0)),
    },
    {
      key: 'settings.typewriter',
      group: 'notes',
      get: () => state.typewriter.value,
      set: (v) => {
        state.typewriter.value = bool(v);
        writePref('tavlet.typewriter', bool(v) ? '1' : '0');
      },
    },
    {
      key: 'settings.remindChip',
      group: 'notes',
      get: () => state.remindChip.value,
      set: (v) => {
        state.remindChip.value = v !== false;
        writeJsonPref('tavlet.remindUi', { chip: state.remindChip.peek(), countdown: state.remindCountdown.peek() });
      },
    },
    {
      key: 'settings.remindCountdown',
      group: 'notes',
      get: () => state.remindCountdown.value,
      set: (v) => {
        state.remindCountdown.value = v !== false;
        writeJsonPref('tavlet.remindUi', { chip: state.remindChip.peek(), countdown: state.remindCountdown.peek() });
      },
    },
    {
      key: 'settings.modules',
      group: 'modules',
      get: () => {
        const out: Record<string, boolean> = {};
        const enabled = modules.enabled.value;
        for (const m of modules.list.value) if (!m.core) out[m.id] = enabled[m.id] === true;
        return out;
      },
      set: (v) => {
        if (!v || typeof v !== 'object') return;
        for (const m of modules.list.peek()) {
          const want = (v as Record<string, unknown>)[m.id];
          if (!m.core && typeof want === 'boolean' && want !== isModuleEnabled(m.id)) setModuleEnabled(m.id, want);
        }
      },
    },
  ];
}

/** The running application's parts: this page's profile, its stored preferences and the fixed settings. */
export function appSettingsSyncParts(): SettingsSyncParts {
  return {
    profileId,
    connection: configuredConnection,
    api: endpoints,
    encryption: () => encryptionPoint.peek(),
    clock: appClock,
    timers: {
      after(ms, run) {
        const id = setTimeout(run, ms);
        return () => clearTimeout(id);
      },
    },
    prefs: { read: readPref, write: writePref },
    builtIns: fixedEntries,
  };
}

let running: SettingsSync | null = null;
// Settings registered before start-up installs the page's instance (a module
// may register one as it loads) join the instance when it is installed.
const waiting = new Set<{ entry: SyncedSetting; remove: (() => void) | null }>();

/** Start-up registers the page's instance; the views, encryption and modules reach it here. */
export function installSettingsSync(sync: SettingsSync | null): void {
  running = sync;
  if (!sync) return;
  for (const w of waiting) w.remove = sync.register(w.entry);
  waiting.clear();
}

export function settingsSync(): SettingsSync {
  if (!running) throw new Error('settings sync has not been started');
  return running;
}

/** Adds a setting (a module's own) to the page's settings sync; returns its removal. */
export function registerSetting(entry: SyncedSetting): () => void {
  if (running) return running.register(entry);
  const w = { entry, remove: null as (() => void) | null };
  waiting.add(w);
  return () => {
    waiting.delete(w);
    w.remove?.();
  };
}
