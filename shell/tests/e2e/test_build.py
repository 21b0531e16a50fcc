"""What the normal executable does differently from the test build."""
import os
import subprocess
import time

from harness import PROD_EXE, ShellTestCase, check, wait_for, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)


class NormalBuildTests(ShellTestCase):
    """Runs the normal executable, not the test build."""

    def test_normal_build_has_no_test_hook(self):
        d = self.desktop
        control = os.path.join(d.root, "runtime", "prod.sock")
        env = dict(d.env)
        env["QUELVO_TEST_CONTROL"] = control
        p = subprocess.Popen([PROD_EXE], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: d.x("xdotool", "search", "--onlyvisible", "--pid", str(p.pid), "--name", "^Quelvo Note$",
                                 check=False).strip(), what="normal build's window")
            time.sleep(1)
            check(not os.path.exists(control), "the normal build opened a control socket")
        finally:
            p.terminate()
            p.wait(10)

    def test_no_display_gives_the_start_failure_text(self):
        d = self.desktop
        env = dict(d.env)
        env["DISPLAY"] = ":9999"
        r = subprocess.run([PROD_EXE], env=env, capture_output=True, text=True, timeout=60)
        check(r.returncode != 0, "started without a display")
        check("не вдалося запустити Quelvo Note" in r.stderr, "start failure text missing: " + r.stderr)
