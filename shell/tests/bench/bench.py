#!/usr/bin/env python3
"""Shell benchmark: executable size, time from process start to the first
painted frame of the entry page, and resident memory of the shell and its web
view processes after start and after opening 1,000 notes.

usage: bench.py BUILD_DIR OUT.tsv   (inside dbus-run-session)
Rows: name<TAB>value<TAB>baseline<TAB>unit, baselines from the same run."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Desktop, Shell, wait_for  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
OUT = sys.argv[2]
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
RUNS = int(os.environ.get("QUELVO_BENCH_RUNS", "3"))


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    out = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        if ppid == pid:
            out.append((int(name), comm))
    return out


def memory(shell_pid):
    web = net = 0
    for pid, comm in children(shell_pid):
        if comm.startswith("WebKitWebProces"):
            web += rss_kib(pid)
        elif comm.startswith("WebKitNetworkPr"):
            net += rss_kib(pid)
    return rss_kib(shell_pid), web, net


def dir_size(path):
    total = 0
    for base, _, files in os.walk(path):
        total += sum(os.path.getsize(os.path.join(base, f)) for f in files)
    return total


def first_paint(d):
    """Seconds from spawn to the first painted frame, and to the window being mapped."""
    paint = os.path.join(d.root, "paint.txt")
    if os.path.exists(paint):
        os.remove(paint)
    env = dict(d.env)
    env["QUELVO_TEST_PAINT_FILE"] = paint
    t0 = time.time()
    p = subprocess.Popen([os.path.join(BUILD, "quelvo-note-test")], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: d.x("xdotool", "search", "--onlyvisible", "--pid", str(p.pid), "--name", "^Quelvo Note$",
                             check=False).strip(), timeout=60, interval=0.02, what="window")
        mapped = time.time() - t0
        stamp = wait_for(lambda: os.path.exists(paint) and open(paint).read().strip(), timeout=60, interval=0.02,
                         what="first paint")
        return int(stamp) / 1e6 - t0, mapped
    finally:
        p.terminate()
        p.wait(10)


OPEN_NOTES = """
  const names = (await indexedDB.databases()).map((d) => d.name);
  let target = null;
  for (const name of names) {
    const db = await new Promise((res, rej) => { const r = indexedDB.open(name); r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); });
    if (db.objectStoreNames.contains('notes') && db.objectStoreNames.contains('collections')) { target = db; break; }
    db.close();
  }
  if (!target) return 'no notes database';
  const now = Date.now();
  await new Promise((res, rej) => {
    const tx = target.transaction('notes', 'readwrite');
    const store = tx.objectStore('notes');
    for (let i = 0; i < 1000; i++) {
      store.put({ id: 'bench-' + i, title: 'Bench note ' + i, text: 'Line one of note ' + i + '\\n\\n' + 'Some **bold** text and a [link](https://example.org). '.repeat(8),
        created: now - i * 60000, updated: now - i * 60000, source: '', tags: [], collectionId: 'inbox', lang: '',
        pinned: false, archived: false, deletedAt: null, meta: {} });
    }
    tx.oncomplete = res; tx.onerror = () => rej(tx.error);
  });
  target.close();
  return 'ok';
"""

CLICK_NOTES = """
  // Opens notes one by one through the note list, as a user would.
  const deadline = Date.now() + 45000;
  let opened = 0;
  for (let i = 0; i < 1000 && Date.now() < deadline; i++) {
    const title = 'Bench note ' + i;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    let hit = null;
    while (walker.nextNode()) { if (walker.currentNode.nodeValue.trim() === title) { hit = walker.currentNode.parentElement; break; } }
    if (!hit) {
      const list = document.querySelector('[class*=list] [class*=scroll], [class*=note-list], [role=listbox]');
      if (list) { list.scrollTop += 400; await new Promise((r) => requestAnimationFrame(r)); }
      continue;
    }
    hit.scrollIntoView({ block: 'center' });
    (hit.closest('button, a, [role=button], [role=option], li') || hit).click();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    opened++;
  }
  return opened;
"""


def main():
    rows = []
    exe = os.path.join(BUILD, "quelvo-note")
    rows.append(("shell.executable_size", os.path.getsize(exe), dir_size(os.path.join(ROOT, "ui", "dist")), "bytes"))
    d = Desktop()
    try:
        # Warm the page cache once, then take the median of the runs.
        first_paint(d)
        paints = sorted(first_paint(d) for _ in range(RUNS))
        paint, mapped = paints[len(paints) // 2]
        rows.append(("shell.start_to_first_paint", round(paint * 1000), round(mapped * 1000), "ms"))

        s = Shell(d, os.path.join(BUILD, "quelvo-note-test"), name="bench")
        try:
            time.sleep(3)  # let start-up work settle
            sh0, web0, net0 = memory(s.proc.pid)
            status = s.eval(OPEN_NOTES)
            s.eval("setTimeout(() => location.reload(), 10); return 1")
            time.sleep(1)
            wait_for(lambda: s.eval("return document.readyState === 'complete' && document.body.innerText.length > 0",
                                    timeout=5), timeout=60, what="reloaded page")
            time.sleep(3)
            opened = s.eval(CLICK_NOTES, timeout=120) if status == "ok" else 0
            time.sleep(2)
            sh1, web1, net1 = memory(s.proc.pid)
        finally:
            s.stop()
        rows += [
            ("shell.rss_shell_after_start", sh0, 0, "KiB"),
            ("shell.rss_webview_after_start", web0, 0, "KiB"),
            ("shell.rss_network_after_start", net0, 0, "KiB"),
            ("shell.rss_shell_after_1000_notes", sh1, sh0, "KiB"),
            ("shell.rss_webview_after_1000_notes", web1, web0, "KiB"),
            ("shell.rss_network_after_1000_notes", net1, net0, "KiB"),
            ("shell.notes_opened_through_list", opened, 1000, "notes"),
        ]
    finally:
        d.close()
    os.makedirs(os.path.dirname(os.path.abspath(OUT)), exist_ok=True)
    with open(OUT, "w") as f:
        for r in rows:
            f.write("\t".join(str(x) for x in r) + "\n")
    for r in rows:
        print("\t".join(str(x) for x in r))
    return 0


if __name__ == "__main__":
    sys.exit(main())
