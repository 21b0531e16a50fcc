import { effect } from '@preact/signals';
import { appNow } from '../base/clock';
import { setFont, setNoteFont, setTheme } from '../base/appearance';
import { language, storeLanguage } from '../base/i18n';
import { isModuleEnabled, modules, setModuleEnabled } from '../base/modules';
import { prefs, readPref, writeJsonPref, writePref } from '../base/prefs';
import { state } from '../base/state';
import { endpoints } from './api';
import { encryptionPoint } from './engine';
import { configuredConnection, profileId } from './connection';
import { groupOn, mergeJournal, outgoing, parseJournal, sameValue, type Journal, type SyncGroup } from './lib/journal';

// Profile settings that follow the user from device to device. Each setting is
// exchanged on its own and the newest change wins; a device may keep whole
// groups to itself.

export interface SyncedSetting {
  key: string;
  group: SyncGroup;
  get(): unknown;
  set(value: unknown): void;
}

const JOURNAL_KEY = 'tavlet.prefs.' + (profileId ?? 'guest');
const PUSHED_KEY = JOURNAL_KEY + '.pushed';
const GROUPS_KEY = 'tavlet.syncgroups';
const QUIET_MS = 20_000;
const CHANGE_DELAY_MS = 1500;

const registry = new Map<string, SyncedSetting>();
const watchers = new Map<string, () => void>();
const remembered = new Map<string, string>();
let journal: Journal = {};
let started = false;
let applying = false;
let inFlight = false;
let lastExchange = 0;
let changeTimer: ReturnType<typeof setTimeout> | null = null;

function loadJournal(): void {
  journal = parseJournal(readPref(JOURNAL_KEY) ?? '');
}
function saveJournal(): void {
  writeJsonPref(JOURNAL_KEY, journal);
}
function pushedTime(): number {
  const v = Number(readPref(PUSHED_KEY) ?? 0);
  return Number.isFinite(v) ? v : 0;
}

export function syncGroups(): Record<string, boolean> {
  return prefs.syncGroups();
}
function isGroupOn(group: string): boolean {
  return groupOn(syncGroups(), group);
}

/** Switches a group; switching one on sends its settings soon. */
export function setSyncGroup(group: SyncGroup, on: boolean): void {
  writeJsonPref(GROUPS_KEY, { ...syncGroups(), [group]: on });
  if (on) changeHook();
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

/** Called by the watcher and by code that changes a setting outside the watched state. */
export function recordChange(key: string): void {
  const entry = registry.get(key);
  if (!entry || !isGroupOn(entry.group)) return;
  journal[key] = { v: structuredClone(entry.get()), t: appNow() };
  saveJournal();
  changeHook();
}

function changeHook(): void {
  if (!started) return;
  if (changeTimer !== null) clearTimeout(changeTimer);
  changeTimer = setTimeout(() => {
    changeTimer = null;
    void exchangeSettings(true);
  }, CHANGE_DELAY_MS);
}

/** Every journal entry goes to the server again with the next exchange (sealed, once encryption is on). */
export function resendSettings(): void {
  writePref(PUSHED_KEY, '0');
  changeHook();
}

/** Adds a setting (a module's own); returns its removal. */
export function registerSetting(entry: SyncedSetting): () => void {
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
}

/** The exchange with `/profile/sync`; only a signed-in profile exchanges settings. */
export async function exchangeSettings(force = false): Promise<void> {
  if (!profileId || inFlight) return;
  const conn = configuredConnection();
  if (!conn) return;
  const groups = syncGroups();
  const out = outgoing(journal, (k) => registry.get(k)?.group, groups, pushedTime());
  if (!force && Object.keys(out).length === 0 && Date.now() - lastExchange < QUIET_MS) return;
  inFlight = true;
  const t0 = appNow();
  try {
    // Under encryption the values travel sealed like notes; a device that
    // cannot seal them sends nothing rather than plain values.
    const encryption = encryptionPoint.peek();
    const enc = await encryption.state();
    if (enc === 'locked') return;
    const sealed = enc === 'on';
    if (sealed && (!encryption.sealSettings || !encryption.openSettings)) return;
    const ans = await endpoints.profileSync(conn.url, conn.token, sealed ? await encryption.sealSettings!(out) : out);
    const received = sealed ? await encryption.openSettings!(ans?.prefs) : ans?.prefs;
    const merged = mergeJournal(journal, received);
    journal = merged.journal;
    for (const key of merged.stored) {
      const entry = registry.get(key);
      if (entry && groupOn(groups, entry.group) && !sameValue(journal[key].v, entry.get())) applyValue(entry, journal[key].v);
    }
    if (merged.stored.length) saveJournal();
    writePref(PUSHED_KEY, String(t0));
    lastExchange = Date.now();
  } catch (err) {
    // Silent: the same entries go out with the next exchange.
    console.warn('settings exchange failed', err);
  } finally {
    inFlight = false;
  }
}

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

/** Starts the settings exchange for this page's profile; returns its stop. */
export function startSettingsSync(): () => void {
  if (started) return () => {};
  loadJournal();
  for (const e of fixedEntries()) registry.set(e.key, e);
  started = true;
  for (const entry of registry.values()) {
    applyJournalValue(entry);
    watch(entry);
  }
  return () => {
    started = false;
    for (const stop of watchers.values()) stop();
    watchers.clear();
    if (changeTimer !== null) clearTimeout(changeTimer);
    changeTimer = null;
  };
}
