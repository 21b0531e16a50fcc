"""A note reminder inside the shell: it reaches the desktop's notification
daemon exactly once with the exact texts, and not again after a restart."""
import json
import os
import re
import subprocess
import time

from harness import EXE, Shell, ShellTestCase, check, eq, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)

TITLE = "Quelvo Note: нагадування"
BODY = "Купити хліб"

# A note whose reminder comes due a minute from now, put where a previous run
# of the app would have left it; the page then starts over and loads it.
SEED = """
  await new Promise((res) => { const t = () => document.documentElement.dataset.ready === '1' ? res() : setTimeout(t, 100); t(); });
  const db = await new Promise((res, rej) => {
    const r = indexedDB.open('tavlet');
    r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error);
  });
  const now = Date.now();
  await new Promise((res, rej) => {
    const tx = db.transaction('notes', 'readwrite');
    tx.objectStore('notes').put({ id: 'bread', title: '%s', text: 'житній', created: now, updated: now, source: '', tags: [],
      collectionId: 'inbox', lang: '', pinned: false, archived: false, deletedAt: null, meta: { remind: { at: now + 60000 } } });
    tx.oncomplete = res; tx.onerror = () => rej(tx.error);
  });
  db.close();
  // the texts checked below are the Ukrainian ones, whatever the desktop's language
  localStorage.setItem('tavlet.lang', 'uk');
  setTimeout(() => location.reload(), 200);
  return now + 60000;""" % BODY

STORED = """
  const db = await new Promise((res, rej) => {
    const r = indexedDB.open('tavlet');
    r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error);
  });
  const n = await new Promise((res, rej) => {
    const q = db.transaction('notes').objectStore('notes').get('bread');
    q.onsuccess = () => res(q.result); q.onerror = () => rej(q.error);
  });
  db.close();
  return n ? n.meta.remind : null;"""

READY = "return document.documentElement.dataset.ready === '1'"
NOTICE = "const n = document.querySelector('.status-line.notice'); return n ? n.textContent : ''"


class NotifyWatch:
    """Every Notify call on the session bus, as dbus-monitor prints it."""

    def __init__(self, desktop):
        self.log = os.path.join(desktop.root, "notify-calls.txt")
        self.out = open(self.log, "w")
        self.proc = subprocess.Popen(
            ["dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
            env=desktop.env, stdout=self.out, stderr=subprocess.DEVNULL)
        time.sleep(1)  # it subscribes before the first call it must see

    def calls(self):
        """(summary, body) of each Notify call so far."""
        with open(self.log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        out = []
        for block in text.split("method call ")[1:]:
            if "member=Notify" not in block:
                continue
            strings = re.findall(r'^\s+string "(.*)"$', block, re.M)
            if len(strings) >= 4:
                out.append((strings[2], strings[3]))
        return out

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.out.close()


class ReminderTests(ShellTestCase):

    def test_reminder_reaches_the_daemon_once(self):
        d = self.desktop
        watch = NotifyWatch(d)
        try:
            self.fire_once_and_never_again(d, watch)
        finally:
            watch.stop()

    def fire_once_and_never_again(self, d, watch):
        s = Shell(d, EXE)
        try:
            due = s.eval(SEED)
            wait_for(lambda: s.eval(READY), timeout=30, what="the app loaded again")
            mine = lambda: [c for c in watch.calls() if c[1] == BODY]  # noqa: E731
            eq(mine(), [], "nothing before the reminder is due")
            # due in a minute; the loop looks every 15 s
            wait_for(mine, timeout=120, interval=0.5, what="the reminder's notification on the bus")
            eq(mine(), [(TITLE, BODY)], "one notification with the reminder's texts")
            wait_for(lambda: s.eval(NOTICE) == "Нагадування: " + BODY, timeout=10, what="the in-app notice")
            eq(s.eval(STORED), {"at": due, "fired": True}, "stored as fired")

            def in_history():
                h = json.loads(d.x("dunstctl", "history", check=False) or "{}")
                entries = [e for group in h.get("data", []) for e in group]
                return [e for e in entries if e.get("body", {}).get("data") == BODY]
            # dunst moves a notification into its history once it has been on screen
            wait_for(in_history, timeout=40, what="the notification in the daemon's history")
            eq([e["summary"]["data"] for e in in_history()], [TITLE], "the daemon's copy")

            # two more ticks fire nothing
            time.sleep(32)
            eq(mine(), [(TITLE, BODY)], "still one after more ticks")
            eq(s.invoke("window.close"), ("ok", None), "window.close")
            s.wait_exit(10)
        finally:
            s.stop()

        s = Shell(d, EXE)
        try:
            wait_for(lambda: s.eval(READY), timeout=30, what="the app after a restart")
            time.sleep(20)
            eq([c for c in watch.calls() if c[1] == BODY], [(TITLE, BODY)], "nothing again after a restart")
            eq(s.eval(STORED), {"at": due, "fired": True}, "still stored as fired")
        finally:
            s.stop()
