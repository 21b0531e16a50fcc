// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { state, type MenuItem } from '../../base/state';
import { MenuHost, openMenu } from './Menu';

// The menu's entries as a person meets them (jsdom speaks English) (placement needs a real layout
// and is covered in the browser).

function mount(): HTMLElement {
  const host = document.createElement('div');
  document.body.appendChild(host);
  act(() => render(<MenuHost />, host));
  return host;
}

const rows = (host: HTMLElement) =>
  [...host.querySelectorAll('.pop-menu > *')].map((el) =>
    el.classList.contains('menu-swatches')
      ? `[${[...el.querySelectorAll('button')].map((b) => `${b.getAttribute('aria-label')}${b.getAttribute('aria-checked') === 'true' ? '*' : ''}`).join(' ')}]`
      : el.classList.contains('menu-sep')
        ? '—'
        : (el.querySelector('.menu-label')?.textContent ?? el.textContent ?? ''),
  );

function click(host: HTMLElement, label: string): void {
  const el = [...host.querySelectorAll<HTMLElement>('.pop-menu button')].find((b) => (b.querySelector('.menu-label')?.textContent ?? b.getAttribute('aria-label')) === label);
  if (!el) throw new Error(`no entry ${label} in ${rows(host).join(' | ')}`);
  act(() => el.click());
}

afterEach(() => {
  act(() => {
    state.menu.value = null;
    state.dark.value = false;
  });
  document.body.innerHTML = '';
});

describe('submenus', () => {
  const items: MenuItem[] = [
    { label: 'Перше', action: () => undefined },
    { label: 'Більше', submenu: [{ label: 'Вкладене', submenu: [{ label: 'Глибоко', action: () => undefined }] }, { label: 'Друге', action: () => undefined }] },
  ];

  it('show in place of the list with "Back" on top, which returns one level', () => {
    const host = mount();
    act(() => openMenu(10, 10, items));
    click(host, 'Більше');
    expect(rows(host)).toEqual(['Back', 'Вкладене', 'Друге']);
    click(host, 'Вкладене');
    expect(rows(host)).toEqual(['Back', 'Глибоко']);
    click(host, 'Back');
    click(host, 'Back');
    expect(rows(host)).toEqual(['Перше', 'Більше']);
  });

  it('start from the top again for the next request', () => {
    const host = mount();
    act(() => openMenu(10, 10, items));
    click(host, 'Більше');
    act(() => openMenu(20, 20, items));
    expect(rows(host)).toEqual(['Перше', 'Більше']);
  });
});

describe('a colour row', () => {
  it('marks the current colour, names each by its code, and hands the chosen one over as it closes', () => {
    const onSwatch = vi.fn();
    const host = mount();
    act(() => openMenu(10, 10, [{ label: '', swatches: ['#D9954A', '#D4786A'], current: '#d4786a', onSwatch }, { label: '', separator: true }, { label: 'Інше' }]));
    expect(rows(host)).toEqual(['[Color #D9954A Color #D4786A*]', '—', 'Інше']);
    click(host, 'Color #D9954A');
    expect(onSwatch).toHaveBeenCalledWith('#D9954A');
    expect(state.menu.value).toBeNull();
  });

  it('paints each colour in the shade of the theme', () => {
    const host = mount();
    act(() => {
      state.dark.value = true;
      openMenu(10, 10, [{ label: '', swatches: ['#D9954A'], onSwatch: () => undefined }]);
    });
    const swatch = host.querySelector<HTMLElement>('.menu-swatch')!;
    // the palette's dark value of Amber
    expect(swatch.style.background.replace(/\s/g, '')).toBe('rgb(227,174,114)');
  });
});

describe('entries', () => {
  it('close the menu, then run; a check mark, a tag and a key show beside the label', async () => {
    const run = vi.fn();
    const host = mount();
    act(() => openMenu(10, 10, [{ label: 'Друкарська машинка', checked: true, tag: 'Модуль', hint: 'Ctrl+T', action: run }]));
    const entry = host.querySelector('.menu-item')!;
    expect([entry.getAttribute('role'), entry.getAttribute('aria-checked'), entry.querySelector('.menu-tag')?.textContent, entry.querySelector('.menu-hint')?.textContent]).toEqual([
      'menuitemcheckbox',
      'true',
      'Модуль',
      'Ctrl+T',
    ]);
    click(host, 'Друкарська машинка');
    expect(state.menu.value).toBeNull();
    await Promise.resolve();
    expect(run).toHaveBeenCalledOnce();
  });
});
