import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'fflate';
import { JSDOM } from 'jsdom';
import SparkMD5 from 'spark-md5';
import { afterAll, describe, expect, it } from 'vitest';
import type { Collection } from '../../base/lib/records';
import { collectEntries, importEntries, NO_NOTES, type ChosenFile, type ImportDeps, type ImportEntry } from './import';
import { htmlToMarkdown } from './import-html';
import { parseFrontMatter } from './import-text';
import { writeZip } from './zip';

// Fixtures are written here from the formats' published shapes; pictures are
// stored by a fake that keeps the bytes, so the tests see which bytes ended
// up behind which reference.

const dir = mkdtempSync(join(tmpdir(), 'quelvo-import-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const enc = new TextEncoder();
const { DOMParser } = new JSDOM('').window;

const PNG_A = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const PNG_B = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 9, 8, 7, 6]);

function deps(collections: Collection[] = []) {
  let n = 0;
  const files = new Map<string, { bytes: Uint8Array; type: string; name: string }>();
  const d: ImportDeps = {
    collections,
    parseHtml: (s) => new DOMParser().parseFromString(s, 'text/html'),
    parseXml: (s) => new DOMParser().parseFromString(s, 'application/xml'),
    storeImage: async (bytes, type, name) => {
      const id = `img${++n}`;
      files.set(id, { bytes, type, name });
      return id;
    },
    storeAttachment: async (bytes, name) => {
      const id = `att${++n}`;
      files.set(id, { bytes, type: '', name });
      return id;
    },
    newId: () => `id${++n}`,
    now: 1_700_000_000_000,
  };
  return { d, files };
}

function entry(path: string, data: string | Uint8Array, modified = 1_600_000_000_000): ImportEntry {
  const bytes = typeof data === 'string' ? enc.encode(data) : data;
  return { path, modified, type: '', read: () => bytes };
}

function chosen(path: string, data: Uint8Array): ChosenFile {
  return { path, modified: 1_600_000_000_000, type: '', read: async () => data };
}

const fileOf = (files: Map<string, { bytes: Uint8Array }>, ref: string) => files.get(ref.replace(/^tv:/, ''))?.bytes;

describe('Markdown folders (Obsidian, Notion)', () => {
  const vault = () => [
    entry('Vault/Work/Plan.md', '---\ntags: [work, "#plan"]\ncreated: 2021-03-04T05:06:07Z\n---\n# Plan\n\nSee [[Ideas|the ideas]] and [[Ideas#Top]].\n\n![[photo.png|300]]\n\n![[missing.png]]\n'),
    entry('Vault/Ideas.md', 'Idea one ![shot](attachments/shot%20one.png "a shot")'),
    entry('Vault/attachments/photo.png', PNG_A),
    entry('Vault/attachments/shot one.png', PNG_B),
    entry('Vault/.obsidian/app.json', '{"theme":"dark"}'),
  ];

  it('makes the folders, stores the pictures and keeps working note links; a second import adds a second Plan', async () => {
    const { d, files } = deps();
    const first = await importEntries(vault(), 'inbox', d);
    const names = first.collections.map((c) => [c.name, c.parentId && first.collections.find((p) => p.id === c.parentId)?.name]);
    expect(names).toEqual([
      ['Vault', null],
      ['Work', 'Vault'],
    ]);
    const plan = first.notes.find((n) => n.title === 'Plan')!;
    expect(plan.collectionId).toBe(first.collections[1].id);
    expect(plan.tags).toEqual(['work', 'plan']);
    expect(plan.created).toBe(Date.UTC(2021, 2, 4, 5, 6, 7));
    expect(plan.updated).toBe(1_600_000_000_000);
    const pic = /!\[\]\((tv:[^)]+)\)/.exec(plan.text)![1];
    expect(plan.text).toBe(`See [[Ideas]] and [[Ideas]].\n\n![](${pic})`);
    expect(fileOf(files, pic)).toEqual(PNG_A);
    const ideas = first.notes.find((n) => n.title === 'Ideas')!;
    const shot = /!\[shot\]\((tv:[^)]+)\)/.exec(ideas.text)![1];
    expect(fileOf(files, shot)).toEqual(PNG_B);
    expect(ideas.collectionId).toBe(first.collections[0].id);
    expect([first.images, first.skipped]).toEqual([2, 1]); // the app settings in .obsidian are no note

    // the same vault again, now that its folders exist
    const again = await importEntries(vault(), 'inbox', { ...d, collections: first.collections });
    expect(again.collections).toEqual([]);
    const plan2 = again.notes.find((n) => n.title === 'Plan')!;
    expect(plan2.id).not.toBe(plan.id);
    expect(plan2.collectionId).toBe(plan.collectionId);
  });

  it('puts the folders under the folder the list shows', async () => {
    const { d } = deps([{ id: 'f-home', name: 'Дім', parentId: null, created: 0 }]);
    const r = await importEntries(vault(), 'f-home', d);
    expect(r.collections[0]).toMatchObject({ name: 'Vault', parentId: 'f-home' });
  });

  it('removes Notion ids from titles and folder names', async () => {
    const { d } = deps();
    const r = await importEntries(
      [entry('Team 0123456789abcdef0123456789ABCDEF/Roadmap 89abcdef0123456789abcdef01234567.md', '# Roadmap\n\nQ1 goals\n')],
      'inbox',
      d,
    );
    expect(r.collections.map((c) => c.name)).toEqual(['Team']);
    expect(r.notes[0]).toMatchObject({ title: 'Roadmap', text: 'Q1 goals' });
  });

  it('reads front matter with quotes, lists, dates and folder paths', () => {
    const fm = parseFrontMatter('---\r\ntitle: "Зустріч: план"\r\naliases:\r\n  - one\r\n  - \'two\'\r\nfolder: Робота › Проєкти\r\n---\r\nbody\nnext');
    expect(fm.keys).toEqual({ title: 'Зустріч: план', aliases: ['one', 'two'], folder: 'Робота › Проєкти' });
    expect(fm.body).toBe('body\nnext');
    expect(parseFrontMatter('no front matter').body).toBe('no front matter');
  });

  it('attaches files named with 📎 and leaves a name where one is missing', async () => {
    const { d, files } = deps();
    const r = await importEntries(
      [entry('n.md', '![📎 report.pdf](files/report.pdf)\n\n![📎 gone.pdf](gone.pdf)'), entry('files/report.pdf', '%PDF-1.4 fake')],
      'inbox',
      d,
    );
    expect(r.notes).toHaveLength(1);
    const ref = /\((tv:[^)]+)\)/.exec(r.notes[0].text)![1];
    expect(new TextDecoder().decode(fileOf(files, ref))).toBe('%PDF-1.4 fake');
    expect(r.notes[0].text.endsWith('\n\ngone.pdf')).toBe(true);
  });
});

describe('Google Keep', () => {
  const keep = (over: Record<string, unknown>) =>
    JSON.stringify({ color: 'DEFAULT', isTrashed: false, isPinned: false, isArchived: false, textContent: '', title: '', userEditedTimestampUsec: 1_650_000_000_000_000, createdTimestampUsec: 1_640_000_000_000_000, ...over });

  it('keeps trashed, archived, pinned, colours, labels, lists and pictures', async () => {
    const { d, files } = deps();
    const r = await importEntries(
      [
        entry('Takeout/Keep/Trashed.json', keep({ title: 'Old', textContent: 'bin me', isTrashed: true })),
        entry('Takeout/Keep/Archived.json', keep({ title: 'Kept away', textContent: 'box', isArchived: true, color: 'BLUE' })),
        entry(
          'Takeout/Keep/Shopping.json',
          keep({
            title: ' Shopping ', isPinned: true, color: 'YELLOW', textContent: 'For Sunday',
            listContent: [{ text: 'milk', isChecked: true }, { text: 'bread', isChecked: false }],
            labels: [{ name: 'home' }], attachments: [{ filePath: 'photo.png', mimetype: 'image/png' }],
          }),
        ),
        entry('Takeout/Keep/photo.png', PNG_A),
      ],
      'inbox',
      d,
    );
    const byTitle = Object.fromEntries(r.notes.map((n) => [n.title, n]));
    expect(byTitle.Old).toMatchObject({ deletedAt: 1_650_000_000_000, archived: false, updated: 1_650_000_000_000, created: 1_640_000_000_000 });
    expect(byTitle['Kept away']).toMatchObject({ deletedAt: null, archived: true, meta: { color: 'blue' } });
    const shop = byTitle.Shopping;
    expect(shop).toMatchObject({ pinned: true, tags: ['home'], meta: { color: 'yellow' } });
    const pic = /\((tv:[^)]+)\)/.exec(shop.text)![1];
    expect(shop.text).toBe(`For Sunday\n- [x] milk\n- [ ] bread\n\n![](${pic})`);
    expect(fileOf(files, pic)).toEqual(PNG_A);
    expect(r.collections.map((c) => c.name)).toEqual(['Google Keep']);
    expect(new Set(r.notes.map((n) => n.collectionId))).toEqual(new Set([r.collections[0].id]));
  });
});

describe('Evernote ENEX', () => {
  it('puts each resource into the note whose en-media names its MD5', async () => {
    const b64 = (b: Uint8Array) => Buffer.from(b).toString('base64').replace(/(.{8})/g, '$1\n ');
    const md5 = (b: Uint8Array) => SparkMD5.ArrayBuffer.hash(b.slice().buffer);
    const res = (b: Uint8Array, name: string) =>
      `<resource><data encoding="base64">${b64(b)}</data><mime>image/png</mime><resource-attributes><file-name>${name}</file-name></resource-attributes></resource>`;
    const content = (body: string) => `<![CDATA[<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE en-note SYSTEM "http://xml.evernote.com/pub/enml2.dtd"><en-note>${body}</en-note>]]>`;
    const xml = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE en-export SYSTEM "http://xml.evernote.com/pub/evernote-export4.dtd">
<en-export export-date="20240101T000000Z" application="Evernote">
<note><title>First</title><content>${content(`<div>Look <b>here</b>:</div><div><en-media type="image/png" hash="${md5(PNG_B).toUpperCase()}"/></div><div><en-todo checked="true"/>done</div>`)}</content>
<created>20230405T060708Z</created><updated>20230406T000000Z</updated><tag>trip</tag><tag> </tag>
<note-attributes><source-url>https://example.com/a</source-url></note-attributes>
${res(PNG_A, 'a.png')}${res(PNG_B, 'b.png')}</note>
<note><title>Second</title><content>${content(`<p>Other</p><en-media type="image/png" hash="${md5(PNG_A)}"/><en-media type="image/png" hash="00000000000000000000000000000000"/>`)}</content>
<created>bad</created>${res(PNG_A, 'a.png')}</note>
</en-export>`;
    const { d, files } = deps();
    const r = await importEntries([entry('Travel.enex', xml)], 'inbox', d);
    const [first, second] = r.notes;
    const ref1 = /\((tv:[^)]+)\)/.exec(first.text)![1];
    const ref2 = /\((tv:[^)]+)\)/.exec(second.text)![1];
    expect(fileOf(files, ref1)).toEqual(PNG_B);
    expect(fileOf(files, ref2)).toEqual(PNG_A);
    expect(first.text).toBe(`Look **here**:\n![](${ref1})\n- [x] done`);
    expect(second.text).toBe(`Other\n\n![](${ref2})`);
    expect(first).toMatchObject({ title: 'First', tags: ['trip'], source: 'https://example.com/a', created: Date.UTC(2023, 3, 5, 6, 7, 8), updated: Date.UTC(2023, 3, 6) });
    expect(second.created).toBe(d.now);
    expect(r.collections.map((c) => c.name)).toEqual(['Travel']);
    expect(r.images).toBe(2);
  });
});

describe('Word documents', () => {
  it('imports a document LibreOffice made with its headings, lists and table', () => {
    const html = join(dir, 'report.html');
    writeFileSync(
      html,
      '<html><body><h1>Звіт</h1><p>Вступ з <b>жирним</b>.</p><h2>Пункти</h2><ul><li>перший</li><li>другий</li></ul><table border="1"><tr><td>Місто</td><td>Люди</td></tr><tr><td>Київ</td><td>3</td></tr></table><p>Кінець</p></body></html>',
    );
    execFileSync('soffice', [`-env:UserInstallation=file://${join(dir, 'lo-profile')}`, '--headless', '--convert-to', 'docx:MS Word 2007 XML', '--outdir', dir, html], {
      stdio: 'pipe',
      timeout: 180_000,
    });
    const docx = new Uint8Array(readFileSync(join(dir, 'report.docx')));
    return (async () => {
      const { d } = deps();
      const r = await importEntries([entry('Docs/report.docx', docx)], 'inbox', d);
      expect(r.notes[0]).toMatchObject({ title: 'report', collectionId: r.collections[0].id });
      expect(r.notes[0].text).toBe('# Звіт\n\nВступ з **жирним**.\n\n## Пункти\n\n- перший\n- другий\n\nМісто\n\nЛюди\n\nКиїв\n\n3\n\nКінець');
    })();
  }, 200_000);

  it('counts an old .doc and a damaged .docx as skipped', async () => {
    const { d } = deps();
    const r = await importEntries([entry('old.doc', 'binary'), entry('bad.docx', 'not a zip'), entry('ok.txt', 'text')], 'inbox', d);
    expect([r.notes.length, r.skipped]).toEqual([1, 2]);
  });
});

describe('HTML pages', () => {
  it('keeps only links that cannot run anything and leaves scripts out', async () => {
    const page = `<html><head><title>Page</title><script>window.ran = 1</script></head><body>
      <h1>Page</h1><p onclick="x()">Hi <a href="javascript:alert(1)">bad</a> <a href=" JaVa&#x09;script:alert(2)">bad2</a>
      <a href="https://example.com/a b">good</a> <a href="mailto:me@example.com">mail</a> <a href="data:text/html,<script>1</script>">data</a></p>
      <img src="x.png" onerror="alert(3)"><img src="javascript:alert(4)"><img src="https://example.com/p.png" alt="web">
      <script>alert(5)</script><style>p{}</style><iframe src="https://example.com"></iframe>
      <table><tr><th>a|b</th><th>c</th></tr><tr><td>1</td></tr></table></body></html>`;
    const { d } = deps();
    const r = await importEntries([entry('page.html', page)], 'inbox', d);
    expect(r.notes[0].title).toBe('Page');
    expect(r.notes[0].text).toBe(
      'Hi bad bad2 [good](https://example.com/a%20b) [mail](mailto:me@example.com) data\n\n![web](https://example.com/p.png)\n\n| a\\|b | c |\n| --- | --- |\n| 1 |  |',
    );
  });

  it.each([
    ['a nested list and a quote', '<ul><li>a<ul><li>b</li></ul></li></ul><ol><li>x</li><li>y</li></ol><blockquote><p>q1</p><p>q2</p></blockquote>', '- a\n  - b\n\n1. x\n2. y\n\n> q1\n>\n> q2'],
    ['code and rules', '<pre>line 1\n  line 2\n</pre><hr><p><code>a*b</code> <s>old</s> <em> it </em></p>', '```\nline 1\n  line 2\n```\n\n---\n\n`a*b` ~~old~~ *it*'],
    ['check boxes in lists', '<ul><li><input type="checkbox" checked>done</li><li><input type="checkbox">open</li></ul>', '- [x] done\n- [ ] open'],
  ])('converts %s', (_, html, md) => {
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
    expect(htmlToMarkdown(doc.body)).toBe(md);
  });
});

describe('broken and hostile input adds nothing', () => {
  const zip = (entries: [string, Uint8Array | string][]) => writeZip(entries.map(([name, data]) => ({ name, data: typeof data === 'string' ? enc.encode(data) : data, date: 0 })));

  /** A ZIP whose one entry is deflated and declares `declared` as its size. */
  function deflatedZip(name: string, plain: Uint8Array, declared: number): Uint8Array {
    const packed = deflateSync(plain, { level: 1 });
    const z = zip([[name, packed]]);
    const v = new DataView(z.buffer);
    const cd = v.getUint32(z.length - 22 + 16, true);
    for (const at of [0, cd]) v.setUint16(at + (at ? 10 : 8), 8, true);
    v.setUint32(22, declared, true);
    v.setUint32(cd + 24, declared, true);
    return z;
  }

  it.each([
    ['a file that is no ZIP', () => enc.encode('PK but not really an archive'), 'Файл не схожий на ZIP-архів'],
    ['a path that leaves the folder', () => zip([['ok.md', 'fine'], ['../../evil.md', 'x']]), 'Архів містить небезпечну назву файлу'],
    [
      'a bomb that declares more than any real archive',
      () => {
        const z = zip([['a.md', 'x'], ['b.md', 'y']]);
        const v = new DataView(z.buffer);
        const cd = v.getUint32(z.length - 22 + 16, true);
        v.setUint32(cd + 24, 0xfff00000, true);
        return z;
      },
      'Архів розпаковується у завеликий обсяг',
    ],
  ])('stops before anything is read: %s', async (_, make, text) => {
    await expect(collectEntries([chosen('in.zip', make())])).rejects.toThrow(text);
  });

  it.each([
    [
      'a bad CRC',
      () => {
        const z = zip([['good.md', 'fine note'], ['bad.md', 'changed note']]);
        const at = Buffer.from(z).indexOf('changed');
        z[at] ^= 0x20;
        return z;
      },
      'ZIP-архів пошкоджений: bad.md',
    ],
    ['a bomb that lies about its size', () => deflatedZip('bomb.md', new Uint8Array(20_000_000), 1000), 'ZIP-архів пошкоджений: bomb.md'],
  ])('adds nothing from an archive with %s', async (_, make, text) => {
    const entries = await collectEntries([chosen('in.zip', make())]);
    const { d } = deps();
    await expect(importEntries(entries, 'inbox', d)).rejects.toThrow(text);
  });

  it('skips a path nested 10,000 levels deep without making folders', async () => {
    const entries = await collectEntries([chosen('deep.zip', zip([['a/'.repeat(10_000) + 'deep.md', 'x']]))]);
    const { d } = deps();
    await expect(importEntries(entries, 'inbox', d)).rejects.toThrow(NO_NOTES);
  });

  it('converts HTML nested 10,000 levels deep quickly, its deep content as plain text', () => {
    // built from the inside out: parsing such a page is the parser's business (Chromium stops nesting at 512)
    const { document } = new JSDOM('').window;
    let el: Element = document.createElement('p');
    el.innerHTML = '<b>deep</b> text';
    for (let i = 0; i < 10_000; i++) {
      const wrap = document.createElement(i % 2 ? 'blockquote' : 'div');
      wrap.append(el);
      el = wrap;
    }
    const md = htmlToMarkdown(el);
    expect(md.replace(/^(> ?)+/gm, '')).toBe('deep text');
  });

  it('leaves macOS leftovers out and counts unknown files as skipped', async () => {
    const entries = await collectEntries([chosen('in.zip', zip([['__MACOSX/._a.md', 'junk'], ['dir/.DS_Store', 'junk'], ['a.md', 'note'], ['b.exe', 'MZ'], ['c.csv', '1,2']]))]);
    expect(entries.map((e) => e.path)).toEqual(['a.md', 'b.exe', 'c.csv']);
    const { d } = deps();
    const r = await importEntries(entries, 'inbox', d);
    expect([r.notes.length, r.skipped]).toEqual([1, 1]);
  });

  it('fails with the clear text when nothing is a note', async () => {
    const { d } = deps();
    await expect(importEntries([entry('x.json', '{"a":1}'), entry('y.bin', 'zz')], 'inbox', d)).rejects.toThrow(NO_NOTES);
  });
});
