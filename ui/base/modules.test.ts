import { beforeEach, describe, expect, it, vi } from 'vitest';

// A Map-backed preferences store, installed before the registry reads it.
const store = new Map<string, string>();
(globalThis as { localStorage?: unknown }).localStorage = {
  getItem: (k: string) => (store.has(k) ? store.get(k)! : null),
  setItem: (k: string, v: string) => void store.set(k, String(v)),
  removeItem: (k: string) => void store.delete(k),
};

const { modules, points, registerModule, setModuleEnabled, toggleModuleByUser, unregisterAllModules, isModuleRunning } = await import('./modules');
const { contribute, definePoint, firstOr } = await import('./points');
const { registerBuiltinModules, BUILTIN_MODULES, defineSetup } = await import('./builtin-modules');
const { emit } = await import('./bus');
const { state } = await import('./state');
type Descriptor = import('./modules').ModuleDescriptor;

function mod(id: string, extra: Partial<Descriptor> = {}): Descriptor {
  return { id, name: id, description: '', version: '1.0.0', slots: [], setup: () => {}, ...extra };
}

beforeEach(() => {
  unregisterAllModules();
  store.clear();
  state.tool.value = null;
});

describe('which modules start', () => {
  it('registers the built-ins in order, with their defaults', () => {
    registerBuiltinModules();
    expect(modules.list.value.map((m) => m.id)).toEqual(['paste-clean', 'word-count', 'sync', 'updates', 'media', 'transfer', 'backup', 'diary', 'board', 'templates', 'ai']);
    expect(modules.enabled.value).toEqual({
      'paste-clean': true,
      'word-count': true,
      sync: true,
      updates: true,
      media: true,
      transfer: true,
      backup: true,
      diary: true,
      board: true,
      templates: true,
      ai: false,
    });
    expect(BUILTIN_MODULES.filter((m) => m.core).map((m) => m.id)).toEqual(['paste-clean', 'word-count', 'sync', 'updates', 'media', 'transfer', 'backup']);
  });

  it('keeps the board off when stored so, and ignores an entry for a core module', () => {
    store.set('tavlet.modules', JSON.stringify({ board: false, sync: false, ai: true }));
    registerBuiltinModules();
    expect(modules.enabled.value.board).toBe(false);
    expect(modules.enabled.value.sync).toBe(true);
    expect(modules.enabled.value.ai).toBe(true);
    expect(isModuleRunning('board')).toBe(false);
    expect(isModuleRunning('sync')).toBe(true);
  });

  it.each(['not json', '[true]', '"board"', 'null'])('reads an unusable stored value %j as no choices', (raw) => {
    store.set('tavlet.modules', raw);
    registerBuiltinModules();
    expect(modules.enabled.value.board).toBe(true);
    expect(modules.enabled.value.ai).toBe(false);
  });

  it('ignores a second registration of the same id', () => {
    const first = vi.fn();
    const second = vi.fn();
    registerModule(mod('x', { setup: first }));
    registerModule(mod('x', { setup: second, name: 'other' }));
    expect(modules.list.value).toHaveLength(1);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).not.toHaveBeenCalled();
  });
});

describe('switching', () => {
  it('writes the whole map, never core entries, and survives a fresh registry', () => {
    registerBuiltinModules();
    setModuleEnabled('board', false);
    setModuleEnabled('sync', false); // core: ignored
    setModuleEnabled('nope', false); // unknown: ignored
    expect(JSON.parse(store.get('tavlet.modules')!)).toEqual({ diary: true, board: false, templates: true, ai: false });
    expect(modules.enabled.value.sync).toBe(true);

    unregisterAllModules();
    registerBuiltinModules();
    expect(modules.enabled.value.board).toBe(false);
  });

  it('removes everything a stopped module added and closes its open tool', () => {
    const stop = vi.fn();
    const listener = vi.fn();
    registerModule(
      mod('board', {
        setup: (api) => {
          api.addTool({ id: 'board', label: 'Дошка', view: () => null });
          api.addCommand({ id: 'board.open', label: 'Дошка', run: () => {} });
          api.on('note:updated', listener);
          return stop;
        },
      }),
    );
    registerModule(mod('other', { setup: (api) => api.addCommand({ id: 'o', label: 'o', run: () => {} }) }));
    state.tool.value = 'board';
    expect(modules.tools.value.map((t) => t.module)).toEqual(['board']);

    setModuleEnabled('board', false);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(modules.tools.value).toEqual([]);
    expect(modules.commands.value.map((c) => c.id)).toEqual(['o']);
    expect(state.tool.value).toBeNull();
    emit('note:updated', {});
    expect(listener).not.toHaveBeenCalled();

    setModuleEnabled('board', true);
    expect(modules.tools.value.map((t) => t.id)).toEqual(['board']);
  });

  it('calls the user hooks only for a user switch', () => {
    const onUserEnable = vi.fn();
    const onUserDisable = vi.fn();
    registerModule(mod('ai', { defaultEnabled: false, onUserEnable, onUserDisable }));
    setModuleEnabled('ai', true);
    expect(onUserEnable).not.toHaveBeenCalled();
    toggleModuleByUser('ai', false);
    toggleModuleByUser('ai', true);
    expect(onUserDisable).toHaveBeenCalledTimes(1);
    expect(onUserEnable).toHaveBeenCalledTimes(1);
  });
});

describe('module bodies arriving late', () => {
  it('starts a running built-in module again with its body, and leaves a disabled one off', () => {
    store.set('tavlet.modules', JSON.stringify({ board: false }));
    registerBuiltinModules();
    defineSetup('diary', (api) => api.addTool({ id: 'diary', label: 'Щоденник', view: () => null }));
    const board = vi.fn();
    defineSetup('board', board);
    expect(modules.tools.value.map((t) => t.id)).toEqual(['diary']);
    expect(board).not.toHaveBeenCalled();
    setModuleEnabled('board', true);
    expect(board).toHaveBeenCalledTimes(1);
  });
});

describe('failures', () => {
  it('stops a module whose setup throws, keeps its switch on, and runs the rest', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const cleanup = vi.fn();
    registerModule(
      mod('broken', {
        setup: (api) => {
          api.on('x', cleanup);
          api.addCommand({ id: 'half', label: 'half', run: () => {} });
          throw new Error('boom');
        },
      }),
    );
    registerModule(mod('fine', { setup: (api) => api.addCommand({ id: 'ok', label: 'ok', run: () => {} }) }));
    expect(error.mock.calls[0][0]).toContain('broken');
    expect(modules.enabled.value.broken).toBe(true);
    expect(isModuleRunning('broken')).toBe(false);
    expect(modules.commands.value.map((c) => c.id)).toEqual(['ok']);
    error.mockRestore();
  });

  it('runs every stop operation even when one fails', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    registerModule(
      mod('m', {
        setup: (api) => {
          api.on('a', () => {});
          api.on('b', () => {});
          return () => {
            throw new Error('stop failed');
          };
        },
      }),
    );
    registerModule(mod('n', { setup: () => after }));
    setModuleEnabled('m', false);
    setModuleEnabled('n', false);
    expect(after).toHaveBeenCalledTimes(1);
    expect(error).toHaveBeenCalledTimes(1);
    error.mockRestore();
  });
});

describe('module settings store', () => {
  it('reads defaults for absent keys and rewrites the whole object on set', () => {
    let api!: import('./modules').ModuleApi;
    registerModule(mod('diary', { setup: (a) => void (api = a) }));
    expect(api.settings.get('soon', 7)).toBe(7);
    api.settings.set('soon', 14);
    api.settings.set('week', 'mon');
    expect(JSON.parse(store.get('tavlet.mod.diary')!)).toEqual({ soon: 14, week: 'mon' });
    expect(api.settings.get('soon', 7)).toBe(14);
    store.set('tavlet.mod.diary', 'broken');
    expect(api.settings.get('soon', 7)).toBe(7);
  });
});

describe('contribution points', () => {
  // A point as a part below the frame would define it: one check made of
  // checks that must all pass (asked anew each time).
  const guards = definePoint<() => boolean, () => boolean>('test guards', (all) => () => all.every((g) => g()));
  const hooks = definePoint<(n: number) => void>('test hooks');
  const scheme = definePoint<string, string>('test scheme', firstOr('plain'));

  it('a module\'s contributions appear when it starts and are withdrawn when it stops, its own only', () => {
    const View = () => null;
    registerModule(
      mod('sync-like', {
        setup: (api) => {
          api.contribute(hooks, () => {});
          api.addSettingsBlock('sync', View);
          api.contribute(points.fileActions, { backup: () => 'sync-like' });
          api.addNoteAction({ label: 'Дія', run: () => {} });
        },
      }),
    );
    registerModule(mod('other', { setup: (api) => void api.contribute(hooks, () => {}) }));
    expect(hooks.entries.value.map((e) => e.module)).toEqual(['sync-like', 'other']);
    expect(points.settingsBlocks.value).toEqual([{ section: 'sync', view: View }]);
    expect(points.fileActions.value.backup?.()).toBe('sync-like');
    expect(modules.noteActions.value.map((a) => [a.label, a.module])).toEqual([['Дія', 'sync-like']]);

    setModuleEnabled('sync-like', false);
    expect(hooks.entries.value.map((e) => e.module)).toEqual(['other']);
    expect(points.settingsBlocks.value).toEqual([]);
    expect(points.fileActions.value).toEqual({});
    expect(modules.noteActions.value).toEqual([]);

    setModuleEnabled('sync-like', true);
    expect(hooks.entries.value.map((e) => e.module)).toEqual(['other', 'sync-like']);
    setModuleEnabled('other', false);
    setModuleEnabled('sync-like', false);
  });

  it('combines every contribution: all guards must allow, and a withdrawn one no longer counts', () => {
    expect(guards.value()).toBe(true);
    let caughtUp = false;
    registerModule(mod('a', { setup: (api) => void api.contribute(guards, () => true) }));
    registerModule(mod('b', { setup: (api) => void api.contribute(guards, () => caughtUp) }));
    expect(guards.value()).toBe(false);
    caughtUp = true;
    expect(guards.value()).toBe(true);
    caughtUp = false;
    setModuleEnabled('b', false);
    expect(guards.value()).toBe(true);
    setModuleEnabled('a', false);
  });

  it('a single-valued point takes the first contribution and falls back when none is left', () => {
    const seen: string[] = [];
    const stop = scheme.subscribe((v) => seen.push(v));
    const withdrawE2e = contribute(scheme, 'sealed');
    const withdrawOther = contribute(scheme, 'other');
    withdrawE2e();
    withdrawE2e(); // a second withdrawal changes nothing
    withdrawOther();
    stop();
    expect(seen).toEqual(['plain', 'sealed', 'other', 'plain']);
  });

  it('a contribution withdrawn early stays withdrawn, and stopping withdraws all the rest', () => {
    let early!: () => void;
    registerModule(
      mod('m', {
        setup: (api) => {
          early = api.contribute(hooks, () => {});
          for (let i = 0; i < 3; i++) api.contribute(hooks, () => {});
        },
      }),
    );
    early();
    expect(hooks.value).toHaveLength(3);
    setModuleEnabled('m', false);
    expect(hooks.value).toEqual([]);
  });

  it('withdraws what a module added before its setup threw', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    registerModule(
      mod('half', {
        setup: (api) => {
          api.contribute(hooks, () => {});
          throw new Error('boom');
        },
      }),
    );
    expect(hooks.value).toEqual([]);
    error.mockRestore();
  });

  it('file actions: each operation from the first contribution that has it', () => {
    const a = { exportAll: () => 'a' };
    const b = { exportAll: () => 'b', backup: () => 'b' };
    const withdrawA = contribute(points.fileActions, a);
    const withdrawB = contribute(points.fileActions, b);
    expect([points.fileActions.value.exportAll?.(), points.fileActions.value.backup?.()]).toEqual(['a', 'b']);
    withdrawA();
    expect(points.fileActions.value.exportAll?.()).toBe('b');
    withdrawB();
  });
});
