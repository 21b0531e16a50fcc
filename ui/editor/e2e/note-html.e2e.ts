// The note renderer's output in a real browser: markup built from hostile
// note texts is put into a page, raw and after the page's own DOMPurify run,
// every element is hovered, clicked and focused, and nothing may run.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { renderNoteHtml } from '../../format/render';
import { NOTE_SANITIZE_CONFIG } from '../../format/sanitize';
import { launchBrowser, UI_ROOT, type LaunchedBrowser } from '../../tests/browser';
import { PAYLOADS } from '../../tests/xss-payloads';

let launched: LaunchedBrowser;

beforeAll(async () => {
  launched = await launchBrowser();
});
afterAll(async () => {
  await launched?.close();
});

describe('rendered notes in Chromium', () => {
  it('run nothing, raw or sanitised', async () => {
    const page = await launched.context.newPage();
    await page.setContent('<!doctype html><body><div id="out"></div></body>');
    await page.addScriptTag({ path: join(UI_ROOT, 'node_modules', 'dompurify', 'dist', 'purify.min.js') });
    const config = { ...NOTE_SANITIZE_CONFIG, ALLOWED_URI_REGEXP: NOTE_SANITIZE_CONFIG.ALLOWED_URI_REGEXP.source };
    for (const payload of PAYLOADS) {
      const raw = renderNoteHtml(payload);
      const found = await page.evaluate(
        async ({ raw, config }) => {
          const w = window as unknown as { __xss?: number; DOMPurify: { sanitize(h: string, c: unknown): string } };
          const cfg = { ...config, ALLOWED_URI_REGEXP: new RegExp(config.ALLOWED_URI_REGEXP, 'i') };
          const out = document.getElementById('out')!;
          const problems: string[] = [];
          for (const html of [raw, w.DOMPurify.sanitize(raw, cfg)]) {
            w.__xss = 0;
            out.innerHTML = html;
            for (const el of Array.from(out.querySelectorAll('*'))) {
              for (const type of ['mouseover', 'focus', 'load', 'error']) el.dispatchEvent(new Event(type));
              if (el instanceof HTMLAnchorElement) {
                // a click must not navigate to script; note links stay in the page
                el.addEventListener('click', (e) => e.preventDefault());
                el.click();
              }
              for (const a of Array.from(el.attributes)) if (/^on/i.test(a.name)) problems.push(`handler ${a.name}`);
              const url = el.getAttribute('href') ?? el.getAttribute('src');
              if (url && !/^(?:https?:|mailto:|tel:|#|data:(?:image|audio)\/)/i.test(url)) problems.push(`address ${url}`);
              if (['SCRIPT', 'IFRAME', 'SVG', 'OBJECT', 'EMBED'].includes(el.tagName.toUpperCase())) problems.push(`element ${el.tagName}`);
            }
            await new Promise((r) => setTimeout(r, 20));
            if (w.__xss) problems.push('script ran');
          }
          return problems;
        },
        { raw, config },
      );
      expect(found, `${payload}\n${raw}`).toEqual([]);
    }
    await page.close();
  });
});
