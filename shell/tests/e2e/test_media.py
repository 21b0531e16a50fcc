"""What the page may be granted by the web view: its own microphone requests,
for voice notes, and nothing else (the test build has stand-in devices)."""
from harness import ShellTestCase, eq, setUpModule, tearDownModule  # noqa: F401 (unittest runs these)

ASK = """
try {
  const stream = await navigator.mediaDevices.getUserMedia(%s);
  const kinds = stream.getTracks().map((t) => t.kind);
  stream.getTracks().forEach((t) => t.stop());
  return ['granted', kinds];
} catch (e) {
  return ['refused', e.name];
}
"""


class MediaPermissionTests(ShellTestCase):
    uses_shared_shell = True

    def test_only_the_microphone_is_granted(self):
        s = self.shared_shell()
        cases = [
            ("{ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true } }", ["granted", ["audio"]]),
            ("{ video: true }", ["refused", "NotAllowedError"]),
            ("{ audio: true, video: true }", ["refused", "NotAllowedError"]),
        ]
        for constraints, expected in cases:
            eq(s.eval(ASK % constraints), expected, "getUserMedia(%s)" % constraints)
        eq(s.eval("return typeof MediaRecorder"), "function", "the page can record")
        eq(s.eval("return await Notification.requestPermission()"), "denied", "web notifications (the shell's own are used)")
