"""What the web view draws: colour emoji from the bundled emoji font."""
import re

from harness import EXE, ShellTestCase, Shell, check, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)

# A screen grab of the X server sees the page only when WebKit paints without
# its GL compositor, which the virtual display cannot show.
PLAIN_PAINTING = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}

PIXEL = re.compile(r"\(\s*(\d+),\s*(\d+),\s*(\d+)")


def coloured_share(desktop, shot, box):
    """Share of the box's pixels whose channels differ widely, as in any colour emoji."""
    x, y, w, h = box
    txt = desktop.x("convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "txt:-")
    pixels = [tuple(int(v) for v in m.groups()) for m in map(PIXEL.search, txt.splitlines()[1:]) if m]
    coloured = sum(1 for p in pixels if max(p) - min(p) > 80)
    return coloured / max(1, len(pixels))


class RenderingTests(ShellTestCase):

    def test_emoji_are_drawn_in_colour(self):
        d = self.desktop
        s = Shell(d, EXE, extra_env=PLAIN_PAINTING, name="rendering")
        try:
            # Emoji in the interface's own font stack, as notes and folder icons show them.
            rect = s.eval("""
                const el = document.createElement('div');
                el.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;background:#fff;color:#000;'
                  + 'font-family:var(--font-ui);font-size:64px;line-height:1;padding:8px';
                el.textContent = '\\u{1F34E}\\u{1F34A}\\u{1F600}';
                document.body.appendChild(el);
                await document.fonts.ready;
                await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)));
                const r = el.getBoundingClientRect();
                return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];""")
            g = s.geometry()
            left, top = int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"])
            box = (left + rect[0], top + rect[1], rect[2], rect[3])
            share = 0.0
            for attempt in range(10):
                share = coloured_share(d, d.screenshot("emoji-%d" % attempt), box)
                if share > 0.2:
                    break
            check(share > 0.2, "emoji not in colour: %.3f of the pixels coloured" % share)
        finally:
            s.stop()
