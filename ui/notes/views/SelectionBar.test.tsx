// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { state } from '../../base/state';
import { enterSelection, clearSelection, selection } from '../store';
import { SelectionBar } from './SelectionBar';

function mount(view: Parameters<typeof SelectionBar>[0]['view']) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<SelectionBar shown={['a', 'b', 'c']} view={view} />, host));
  return host;
}

const labels = (host: HTMLElement) =>
  [...host.querySelectorAll<HTMLButtonElement>('.selection-actions button')].map((b) => `${b.textContent}${b.disabled ? ' (off)' : ''}`);

afterEach(() => {
  act(() => clearSelection());
  document.body.innerHTML = '';
});

describe('selection bar', () => {
  it('offers the actions of the view, disabled while nothing is selected', () => {
    act(() => enterSelection());
    let host = mount({ kind: 'all' });
    expect(labels(host)).toEqual(['Folder (off)', 'Tag (off)', 'Archive (off)', 'To trash (off)']);
    document.body.innerHTML = '';
    act(() => enterSelection('a'));
    host = mount({ kind: 'archive' });
    expect(labels(host)).toEqual(['Folder', 'Tag', 'From the archive', 'To trash']);
    document.body.innerHTML = '';
    host = mount({ kind: 'trash' });
    expect(labels(host)).toEqual(['Restore', 'Delete']);
    expect(host.querySelector('.selection-count')!.textContent).toBe('Selected: 1');
  });

  it('selects all shown notes, and Escape leaves selection mode unless a dialog or menu is open', () => {
    act(() => enterSelection('b'));
    const host = mount({ kind: 'all' });
    act(() => (host.querySelector('.selection-count + button') as HTMLButtonElement).click());
    expect(selection.value.ids).toEqual(['a', 'b', 'c']);
    state.menu.value = { x: 0, y: 0, items: [] };
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(selection.value.on).toBe(true);
    state.menu.value = null;
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(selection.value.on).toBe(false);
    expect(host.querySelector('.selection-bar')).toBeNull();
  });
});
