import { useEffect, useRef, useState } from 'preact/hooks';
import { alert, confirm } from '../../base/dialogs';
import { locale, t } from '../../base/i18n';
import { points } from '../../base/modules';
import { notify } from '../../base/notices';
import { displayTitle } from '../../format';
import { runMenuAction } from '../../notes/views/Menu';
import { encryptionPoint } from '../../sync/engine';
import { copiesChanged, copyDifferences, listCopies, makeCopy, restoreFromCopy } from '../auto';
import type { CopyHead } from '../copies';
import { restoreFiles, saveJsonBackup, saveZipBackup, translated } from '../backup';
import type { Difference } from '../lib/diff';

// The data section's blocks: backups, import, and the automatic copies with
// the differences view and restore.

const run = (fn: () => unknown) => () => void runMenuAction(fn);

export function BackupBlock() {
  const [encrypted, setEncrypted] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    let live = true;
    Promise.resolve(encryptionPoint.peek().state())
      .then((s) => live && setEncrypted(s !== 'off'))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return (
    <div class="set-row backup-block">
      <div>
        <div class="set-label">{t('Резервна копія')}</div>
        <p class="set-hint">
          {t('Копія нотаток і тек для відновлення в Quelvo Note через «Імпорт файлів…». «З медіа» додає картинки, аудіозаписи й прикріплені файли.')}
        </p>
        {encrypted && <p class="set-hint backup-warning">{t('Увага: файл копії не зашифрований. Зберігайте його в надійному місці.')}</p>}
        <div class="export-all-buttons">
          <button type="button" class="btn btn-small" name="backup-json" onClick={run(saveJsonBackup)}>
            {t('Лише нотатки (JSON)')}
          </button>
          <button type="button" class="btn btn-small" name="backup-zip" onClick={run(saveZipBackup)}>
            {t('З медіа (ZIP)')}
          </button>
          <button type="button" class="btn btn-small" name="backup-restore" onClick={() => input.current?.click()}>
            {t('Відновити з копії…')}
          </button>
          <input
            ref={input}
            type="file"
            accept=".json,.zip,application/json,application/zip"
            hidden
            name="backup-restore-file"
            onChange={(e) => {
              const el = e.currentTarget;
              const files = el.files ? Array.from(el.files) : [];
              el.value = '';
              if (files.length) void runMenuAction(() => restoreFiles(files));
            }}
          />
        </div>
      </div>
    </div>
  );
}

function copyTime(at: number): string {
  return new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' }).format(new Date(at));
}

const KIND_TEXT = { manual: 'вручну', before: 'перед відновленням' } as const;

function Differences({ copy, onDone }: { copy: CopyHead; onDone: () => void }) {
  const [items, setItems] = useState<Difference[] | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  useEffect(() => {
    let live = true;
    copyDifferences(copy.id)
      .then((d) => live && setItems(d))
      .catch((err) => {
        console.error('reading a copy failed', err);
        if (live) setItems([]);
      });
    return () => {
      live = false;
    };
  }, [copy.id]);
  if (!items) return <p class="set-hint">…</p>;
  if (!items.length) return <p class="set-hint copy-same">{t('Усе з цієї копії є й зараз без змін.')}</p>;
  const toggle = (id: string) => {
    const next = new Set(ticked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setTicked(next);
  };
  const restore = async () => {
    const n = ticked.size;
    const ok = await confirm(t('Відновити нотатки ({n})? Теперішній їх вміст заміниться тим, що в копії. Перед цим буде зроблено ще одну копію.', { n }), {
      ok: t('Відновити'),
    });
    if (!ok) return;
    try {
      const done = await restoreFromCopy(copy.id, [...ticked]);
      notify(t('Відновлено нотаток: {n}', { n: done }));
      onDone();
    } catch (err) {
      console.error('restoring from a copy failed', err);
      const e = translated(err);
      await alert(e instanceof Error && e.message ? e.message : t('Помилка'));
    }
  };
  return (
    <div class="copy-diff">
      <ul class="copy-diff-list">
        {items.map((d) => (
          <li key={d.id} data-diff-id={d.id} data-diff-kind={d.kind}>
            <label>
              <input type="checkbox" checked={ticked.has(d.id)} onChange={() => toggle(d.id)} />
              <span class="copy-diff-title">{displayTitle(d.note)}</span>
              <span class="copy-diff-kind">{d.kind === 'deleted' ? t('зараз видалена') : t('змінена')}</span>
            </label>
          </li>
        ))}
      </ul>
      <div class="export-all-buttons">
        <button type="button" class="btn btn-small" onClick={() => setTicked(new Set(items.filter((d) => d.kind === 'deleted').map((d) => d.id)))}>
          {t('Обрати видалені')}
        </button>
        <button type="button" class="btn btn-small" disabled={!ticked.size} onClick={() => void restore()}>
          {t('Відновити обрані')}
        </button>
      </div>
    </div>
  );
}

export function CopiesBlock() {
  const changed = copiesChanged.value;
  const [copies, setCopies] = useState<CopyHead[] | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    listCopies()
      .then((c) => live && setCopies(c))
      .catch((err) => {
        console.error('listing the copies failed', err);
        if (live) setCopies([]);
      });
    return () => {
      live = false;
    };
  }, [changed]);
  const makeNow = async () => {
    try {
      await makeCopy('manual');
      notify(t('Копію зроблено'));
    } catch (err) {
      console.error('making a copy failed', err);
      const e = translated(err);
      await alert(e instanceof Error && e.message ? e.message : t('Помилка'));
    }
  };
  return (
    <div class="set-row copies-block">
      <div>
        <div class="set-label">{t('Автоматичні копії')}</div>
        <p class="set-hint">
          {t('Раз на день застосунок зберігає копію нотаток на цьому пристрої: 7 останніх днів і ще 4 тижні. Картинки й записи в копію не входять.')}
        </p>
        {copies && !copies.length && <p class="set-hint copies-none">{t('Копій ще немає: перша з’явиться невдовзі після запуску.')}</p>}
        <ul class="copies-list">
          {(copies ?? []).map((c) => (
            <li key={c.id} class="copy-row" data-copy-kind={c.kind}>
              <div class="copy-head">
                <span class="copy-time">{copyTime(c.at)}</span>
                <span class="copy-count">
                  {t('нотаток: {n}', { n: c.count })}
                  {c.kind !== 'auto' && ' · ' + t(KIND_TEXT[c.kind])}
                </span>
                <button type="button" class="btn btn-small" onClick={() => setOpen(open === c.id ? null : c.id)}>
                  {open === c.id ? t('Закрити') : t('Переглянути')}
                </button>
              </div>
              {open === c.id && <Differences copy={c} onDone={() => setOpen(null)} />}
            </li>
          ))}
        </ul>
        <button type="button" class="btn btn-small" name="copy-now" onClick={() => void makeNow()}>
          {t('Зробити копію зараз')}
        </button>
      </div>
    </div>
  );
}
