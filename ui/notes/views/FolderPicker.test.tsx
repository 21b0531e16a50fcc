// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { state } from '../../base/state';
import { FolderPicker, folderPickerRequest, pickFolder } from './FolderPicker';
import type { Collection } from '../../base/lib/records';

const col = (id: string, name: string, parentId: string | null, extra: Partial<Collection> = {}): Collection => ({
  id, name, parentId, created: 1, ...extra,
});

function mount() {
  const host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<FolderPicker />, host));
  return host;
}

function rowLabels(host: HTMLElement) {
  return [...host.querySelectorAll<HTMLButtonElement>('.folder-picker-row')].map(
    (b) => `${b.dataset.folder}|${b.style.paddingLeft}|${b.disabled ? 'off' : 'on'}`,
  );
}

afterEach(() => {
  document.body.innerHTML = '';
  folderPickerRequest.value = null;
});

describe('folder picker', () => {
  state.collections.value = [
    col('inbox', 'Без теки', null),
    col('b', 'Beta', null),
    col('a', 'Alpha', null, { color: '#aa0000' }),
    col('a1', 'Child', 'a'),
    col('a11', 'Grandchild', 'a1'),
    col('s', 'Smart', null, { smart: '#x' }),
    col('__tags', 'Теги', null),
    col('tag:x', 'x', '__tags'),
    col('o', 'Ordered first', null, { order: 0 }),
  ];

  it('lists the tree in tree order with the inbox, indents by depth, disables a subtree, offers the root', async () => {
    const host = mount();
    let result: unknown = 'pending';
    act(() => {
      void pickFolder({ title: 'Move', disabled: new Set(['a1']), allowRoot: true }).then((v) => (result = v));
    });
    expect(host.querySelector('#folder-picker-title')!.textContent).toBe('Move');
    expect(rowLabels(host)).toEqual([
      '||on',
      'o|12px|on',
      'a|12px|on',
      'a1|30px|off',
      'a11|48px|off',
      'b|12px|on',
      's|12px|on',
      'inbox|12px|on',
    ]);
    expect((host.querySelector('[data-folder="a"]') as HTMLElement).style.color).toBe('rgb(170, 0, 0)');
    act(() => (host.querySelector('[data-folder=""]') as HTMLButtonElement).click());
    await Promise.resolve();
    expect(result).toBeNull();
    expect(folderPickerRequest.value).toBeNull();
  });

  it('resolves to the clicked folder; excluded folders are left out; Escape cancels', async () => {
    const host = mount();
    let result: unknown = 'pending';
    act(() => {
      void pickFolder({ title: 'Move', disabled: new Set(), allowRoot: false, exclude: (c) => !!c.smart }).then((v) => (result = v));
    });
    expect(host.querySelector('[data-folder=""]')).toBeNull();
    expect(host.querySelector('[data-folder="s"]')).toBeNull();
    act(() => (host.querySelector('[data-folder="a11"]') as HTMLButtonElement).click());
    await Promise.resolve();
    expect(result).toBe('a11');

    act(() => {
      void pickFolder({ title: 'Again', disabled: new Set(), allowRoot: false }).then((v) => (result = v));
    });
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    await Promise.resolve();
    expect(result).toBeUndefined();
    expect(host.querySelector('.folder-picker')).toBeNull();
  });
});
