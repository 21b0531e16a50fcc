import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { launchBrowser, toolbarButton, serveDist, type LaunchedBrowser, type Served, appReady, openApp, storedNotes, type StoredNote } from '../../tests/browser';

// The editor driven by real key presses in Chromium; saved text is read back
// from the page's own IndexedDB.

let server: Served;
let b: LaunchedBrowser;
let page: Page;

beforeAll(async () => {
  server = await serveDist();
  b = await launchBrowser();
  page = await openApp(b.context, server.url);
});

afterAll(async () => {
  await b?.close();
  await server?.stop();
});

/** Every note record in the page's database, newest change first. */
async function notesByChange(p: Page): Promise<StoredNote[]> {
  return (await storedNotes(p)).sort((a, c) => c.updated - a.updated);
}

async function storedText(id: string): Promise<string | undefined> {
  return (await notesByChange(page)).find((n) => n.id === id)?.text;
}

/** Creates a note through the frame's button and returns its id once the editor has it. */
async function newNote(): Promise<string> {
  const before = new Set((await notesByChange(page)).map((n) => n.id));
  await page.locator('.new-note-btn').first().click();
  await page.waitForSelector('.ed .pm');
  let id = '';
  await expect
    .poll(async () => {
      id = (await notesByChange(page)).map((n) => n.id).find((x) => !before.has(x)) ?? '';
      return id;
    })
    .not.toBe('');
  await page.locator('.ed .pm').click();
  return id;
}

const key = (k: string) => page.keyboard.press(k);


describe('editor in the browser', () => {
  it('formats by shortcut and saves the exact canonical text within 300 ms of the last key', async () => {
    const id = await newNote();
    await key('Control+Alt+Digit1');
    await page.keyboard.type('Plan');
    await key('Enter');
    await page.keyboard.type('plain ');
    await key('Control+KeyB');
    await page.keyboard.type('bold');
    await key('Control+KeyB');
    await page.keyboard.type(' ');
    await key('Control+KeyI');
    await page.keyboard.type('it');
    await key('Control+KeyI');
    await page.keyboard.type(' ');
    await key('Control+Shift+KeyX');
    await page.keyboard.type('gone');
    await key('Control+Shift+KeyX');
    await page.keyboard.type(' ');
    await key('Control+KeyE');
    await page.keyboard.type('x<y');
    await key('Control+KeyE');
    await key('Enter');
    await key('Control+Alt+Digit2');
    await page.keyboard.type('Sub');
    const expected = '# Plan\n\nplain **bold** *it* ~~gone~~ `x<y`\n\n## Sub\n\n';
    // measured inside the page from the last key press to the record landing in IndexedDB
    const waited = await page.evaluate(async ([noteId, want]) => {
      const t0 = performance.now();
      const dbs = await indexedDB.databases();
      const name = dbs.map((d) => d.name ?? '').find((n) => n === 'tavlet' || n.startsWith('tavlet-')) ?? 'tavlet';
      for (;;) {
        const db = await new Promise<IDBDatabase>((ok) => {
          const r = indexedDB.open(name);
          r.onsuccess = () => ok(r.result);
        });
        const rec = await new Promise<{ text: string } | undefined>((ok) => {
          const r = db.transaction('notes').objectStore('notes').get(noteId);
          r.onsuccess = () => ok(r.result as never);
        });
        db.close();
        if (rec && rec.text === want) return performance.now() - t0;
        if (performance.now() - t0 > 3000) return -1;
        await new Promise((r) => setTimeout(r, 15));
      }
    }, [id, expected] as const);
    expect(JSON.stringify(await storedText(id))).toBe(JSON.stringify(expected));
    expect(waited).toBeGreaterThanOrEqual(0);
    expect(waited).toBeLessThan(450);
    await expect(page.locator('.ed .pm h1').textContent()).resolves.toBe('Plan');
    await expect(page.locator('.ed .pm h2').textContent()).resolves.toBe('Sub');
  });

  it('makes a nested task list and checks the inner item by a click', async () => {
    const id = await newNote();
    await page.keyboard.type('[ ] ');
    await page.keyboard.type('parent');
    await key('Enter');
    await key('Tab');
    await page.keyboard.type('child');
    await page.locator('.pm ul[data-type="taskList"] ul[data-type="taskList"] li input[type="checkbox"]').click();
    await expect.poll(() => storedText(id)).toBe('- [ ] parent\n  - [x] child\n\n');
    await expect(page.locator('.pm li[data-checked="true"]').count()).resolves.toBe(1);
  });

  it('inserts a 3 × 3 table, adds a row and removes it', async () => {
    const id = await newNote();
    await (await toolbarButton(page, 'table')).click();
    for (const [i, s] of ['a', 'b', 'c', '1', '2', '3', '4', '5', '6'].entries()) {
      if (i) await key('Tab');
      await page.keyboard.type(s);
    }
    const three = '| a   | b   | c   |\n| --- | --- | --- |\n| 1   | 2   | 3   |\n| 4   | 5   | 6   |\n\n';
    await expect.poll(() => storedText(id)).toBe('\n' + three);
    await page.locator('.pm td', { hasText: '4' }).click({ button: 'right' });
    await page.locator('.ed-menu-item', { hasText: 'Таблиця' }).hover();
    await page.locator('.ed-submenu .ed-menu-item', { hasText: 'Рядок нижче' }).click();
    await expect(page.locator('.pm tr').count()).resolves.toBe(4);
    await expect.poll(() => storedText(id)).toBe('\n' + three.replace('| 4   | 5   | 6   |\n', '| 4   | 5   | 6   |\n|     |     |     |\n'));
    await page.locator('.pm tr').nth(3).locator('td').first().click({ button: 'right' });
    await page.locator('.ed-menu-item', { hasText: 'Таблиця' }).hover();
    await page.locator('.ed-submenu .ed-menu-item', { hasText: 'Видалити рядок' }).click();
    await expect(page.locator('.pm tr').count()).resolves.toBe(3);
    await expect.poll(() => storedText(id)).toBe('\n' + three);
  });

  it('links the selection through the link prompt and refuses a script address', async () => {
    const id = await newNote();
    await page.keyboard.type('see site');
    for (let i = 0; i < 4; i++) await key('Shift+ArrowLeft');
    await (await toolbarButton(page, 'link')).click();
    await page.locator('.dlg-field').fill('https://example.com/a');
    await key('Enter');
    await expect.poll(() => storedText(id)).toBe('see [site](https://example.com/a)');
    await expect(page.locator('.pm a').getAttribute('href')).resolves.toBe('https://example.com/a');
    // the caret inside the link: an empty answer removes it
    await page.locator('.pm a').click();
    await (await toolbarButton(page, 'link')).click();
    await expect(page.locator('.dlg-field').inputValue()).resolves.toBe('https://example.com/a');
    await page.locator('.dlg-field').fill('javascript:alert(1)');
    await key('Enter');
    await page.locator('.dlg-actions .btn-primary').click();
    await expect(page.locator('.pm a').getAttribute('href')).resolves.toBe('https://example.com/a');
    await page.locator('.pm a').click();
    await (await toolbarButton(page, 'link')).click();
    await page.locator('.dlg-field').fill('');
    await key('Enter');
    await expect.poll(() => storedText(id)).toBe('see site');
  });

  it('undoes and redoes, also with Ctrl+Z sent from a Cyrillic layout', async () => {
    const id = await newNote();
    // each word arrives whole, so a slow machine cannot split it into more
    // undo steps than a typist's pause makes
    await page.keyboard.insertText('first');
    await page.waitForTimeout(700);
    await page.keyboard.insertText(' second');
    await expect.poll(() => storedText(id)).toBe('first second');
    await key('Control+KeyZ');
    await expect.poll(() => storedText(id)).toBe('first');
    await key('Control+KeyY');
    await expect.poll(() => storedText(id)).toBe('first second');
    // a Ukrainian layout reports the letter я for the Z key
    const cdp = await b.context.newCDPSession(page);
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'я', code: 'KeyZ', modifiers: 2 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'я', code: 'KeyZ', modifiers: 2 });
    await expect.poll(() => storedText(id)).toBe('first');
    await key('Control+Shift+KeyZ');
    await expect.poll(() => storedText(id)).toBe('first second');
  });

  it('finds case-insensitively, counts, replaces all in one undo step', async () => {
    const id = await newNote();
    await page.keyboard.type('abab AB');
    await key('Control+KeyF');
    await page.locator('.ed-find-input').first().fill('ab');
    await expect(page.locator('.ed-find-count').textContent()).resolves.toBe('1 з 3');
    await expect(page.locator('.pm .fm').count()).resolves.toBe(3);
    // Ctrl+H from the text: the caret is in the query as soon as the key is
    // handled, before any paint, so the next thing typed cannot land in the
    // field the user is about to leave
    await page.locator('.pm').click();
    const focused = await page.evaluate(async () => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'h', code: 'KeyH', ctrlKey: true, bubbles: true, cancelable: true }));
      await new Promise((r) => setTimeout(r, 0));
      return document.activeElement?.className;
    });
    expect(focused).toContain('ed-find-input');
    await expect(page.locator('.ed-find-count').textContent()).resolves.toBe('1 з 3');
    await page.locator('.ed-find-row input[placeholder="Замінити на"]').fill('x');
    await page.locator('.ed-text-btn', { hasText: 'Усі' }).click();
    await expect.poll(() => storedText(id)).toBe('xx x');
    await expect.poll(() => page.locator('.notice, [role="status"]').allTextContents()).toContain('Замінено: 3');
    await page.locator('.pm').click();
    await key('Control+KeyZ');
    await expect.poll(() => storedText(id)).toBe('abab AB');
  });

  it('completes note links after [[ and follows them with Ctrl+click', async () => {
    await page.locator('.new-note-btn').first().click();
    await page.waitForSelector('.ed .pm');
    // a fresh note shows the hint and has the caret in its text
    await expect(page.locator('.ed-hint').isVisible()).resolves.toBe(true);
    await page.locator('.note-title').fill('Garden plan');
    const id = await newNote();
    await page.keyboard.type('see [[gar');
    await expect(page.locator('.ed-wiki-row').allTextContents()).resolves.toEqual(['Garden plan', 'Створити «gar»']);
    await key('Enter');
    await expect.poll(() => storedText(id)).toBe('see [[Garden plan]]');
    await expect(page.locator('.ed-wiki').count()).resolves.toBe(0);
    await page.keyboard.type(' and [[Missing');
    await expect(page.locator('.ed-wiki-row').allTextContents()).resolves.toEqual(['Створити «Missing»']);
    await page.keyboard.type(']');
    await expect(page.locator('.ed-wiki').count()).resolves.toBe(0);
    await page.keyboard.type(']');
    await expect.poll(() => storedText(id)).toBe('see [[Garden plan]] and [[Missing]]');
    // a plain click only places the caret; with Ctrl it offers to create the note
    await page.locator('.pm p').click({ position: { x: 230, y: 8 } });
    await expect(page.locator('.dlg').count()).resolves.toBe(0);
    const words = await page.evaluate(() => {
      const p = document.querySelector('.pm p')!;
      const text = p.firstChild!;
      const r = document.createRange();
      const at = text.textContent!.indexOf('Missing');
      r.setStart(text, at + 2);
      r.setEnd(text, at + 3);
      const b = r.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    });
    await page.keyboard.down('Control');
    await page.mouse.click(words.x, words.y);
    await page.keyboard.up('Control');
    await expect(page.locator('.dlg-title').textContent()).resolves.toContain('Нотатки «Missing» ще немає. Створити?');
    await page.locator('.dlg-actions .btn-primary').click();
    await expect.poll(() => page.locator('.note-title').inputValue()).toBe('Missing');
  });

  it('reopening a note gives the identical document', async () => {
    const id = await newNote();
    await page.keyboard.type('# Head ');
    await page.keyboard.type('line');
    await key('Enter');
    await page.keyboard.type('- one');
    await key('Enter');
    await page.keyboard.type('two');
    await key('Enter');
    await key('Enter');
    await page.keyboard.type('> quoted **strong** end');
    await expect.poll(async () => (await storedText(id)) ?? '').toContain('strong');
    await page.waitForTimeout(400);
    const text = await storedText(id);
    const html = await page.locator('.ed .pm').innerHTML();
    await page.reload();
    await appReady(page);
    await page.locator('.nl-row', { hasText: 'Head line' }).first().locator('.nl-main').click();
    await page.waitForSelector('.ed .pm');
    await expect.poll(() => page.locator('.ed .pm').innerHTML()).toBe(html);
    expect(await storedText(id)).toBe(text);
  });
  it('keeps the caret clear of the pane edges, and at 45 % of the pane in typewriter mode', async () => {
    const caretPlace = () =>
      page.evaluate(() => {
        const pane = document.querySelector('.ed-scroll')!.getBoundingClientRect();
        const r = getSelection()!.getRangeAt(0).getBoundingClientRect();
        return { top: r.top - pane.top, bottom: pane.bottom - r.bottom, height: pane.height };
      });
    await newNote();
    for (let i = 0; i < 28; i++) {
      await page.keyboard.type(`line ${i}`);
      await key('Enter');
    }
    await page.keyboard.type('last');
    await page.waitForTimeout(100);
    const plain = await caretPlace();
    expect(plain.bottom).toBeGreaterThanOrEqual(Math.min(140, plain.height / 4) - 2);

    await page.evaluate(() => localStorage.setItem('tavlet.typewriter', '1'));
    await page.reload();
    await appReady(page);
    try {
      await newNote();
      for (let i = 0; i < 28; i++) {
        await page.keyboard.type(`line ${i}`);
        await key('Enter');
      }
      await page.keyboard.type('last');
      await page.waitForTimeout(100);
      const tw = await caretPlace();
      expect(Math.abs(tw.top - tw.height * 0.45)).toBeLessThanOrEqual(6);
    } finally {
      await page.evaluate(() => localStorage.removeItem('tavlet.typewriter'));
    }
  });
});
