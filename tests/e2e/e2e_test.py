"""End-to-end tests: the real program under Wine against the simulated reader/writer."""
import argparse
import sys
import tempfile
import unittest

from vesk_session import VeskSession

ARGS = None


class SessionTest(unittest.TestCase):
    """A test with a session of its own, stopped and cleaned up at its end."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vesk-e2e-")
        self.s = VeskSession(ARGS.vesk, ARGS.wintool, ARGS.cardsim, self.work.name)
        self.addCleanup(self.work.cleanup)
        self.addCleanup(self.s.stop)


class StartupAndShutdown(SessionTest):
    def test_first_start_handshakes_and_exits_cleanly(self):
        s = self.s
        s.reset_settings()
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertEqual(s.answer_boxes(500), [], "no message box on a good start")

        sent = s.bytes_from_program()
        handshake = [b"\x1be", b"\x1bbK", b"\x1bz=\x16", b"\x1by"]
        self.assertEqual(sent, b"".join(handshake), f"bytes on the line: {sent.hex(' ')}")

        statics = [c for c in s.controls() if c.cls == "Static"]
        self.assertNotIn("Initializing...", [c.text for c in statics])
        # The line settings that the program set reached the tty behind COM1.
        flags = s.line_settings().split()
        self.assertIn("9600", flags)
        for flag in ("cs8", "-parenb", "-cstopb"):
            self.assertIn(flag, flags)

        low = [c for c in s.controls() if c.text == "Low"]
        self.assertTrue(low and low[0].checked, "default coercivity Low is selected")

        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertTrue(s.port_opens("COM1:"), "the port is released at exit")


class SetupThroughThePasswordGate(SessionTest):
    def test_provisioned_password_opens_setup_and_ok_reaches_the_main_window_and_device(self):
        s = self.s
        s.reset_settings()
        provisioned = s.wine(ARGS.veskpass, "--stdin", input=b"sparrow\n")
        self.assertEqual(provisioned.returncode, 0, provisioned.stderr)
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertEqual(s.answer_boxes(500), [])

        # A wrong entry closes the gate and opens nothing.
        self.assertTrue(s.open_password_gate())
        s.tool("type", "Password Entry", "0", "robin\\r")
        self.assertTrue(s.wait_gone("Password Entry"))
        self.assertFalse(s.wait_window(1000, "Setup"))

        self.assertTrue(s.open_password_gate())
        s.tool("type", "Password Entry", "0", " Sparrow\\r")
        self.assertTrue(s.wait_window(10000, "Setup"), "the right password opens Setup")
        edits = [c for c in s.controls("Setup") if c.cls == "Edit"]
        self.assertEqual([c.text for c in edits], ["COM1:", "000"], "port box, then site ID")
        self.assertEqual(s.tool("set-text", "Setup", "1", "042").returncode, 0)
        self.assertEqual(s.tool("click", "Setup", "High").returncode, 0)
        self.assertEqual(s.tool("click", "Setup", "&Ok").returncode, 0)
        self.assertTrue(s.wait_gone("Setup"))
        self.assertEqual(s.answer_boxes(300), [])

        main = s.controls()
        self.assertIn("042", [c.text for c in main if c.cls == "Edit"])
        high = [c for c in main if c.text == "High"]
        self.assertTrue(high and high[0].checked, "the main window selects High")
        sent = s.bytes_from_program()
        self.assertTrue(sent.endswith(b"\x1by\x1bx"), f"bytes on the line: {sent.hex(' ')}")
        self.assertEqual(sent.count(b"\x1bx"), 1)
        stored = s.wine("reg", "query", r"HKLM\Software\Zelvantrik\Vesk\Default").stdout.decode("latin-1")
        self.assertRegex(stored, r"SiteId\s+REG_SZ\s+042")
        self.assertRegex(stored, r"Coercivity\s+REG_DWORD\s+0x1")

        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--wintool", required=True)
    parser.add_argument("--cardsim", required=True)
    parser.add_argument("--veskpass", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
