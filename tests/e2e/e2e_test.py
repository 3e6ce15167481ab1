"""End-to-end tests: the real program under Wine against the simulated reader/writer."""
import argparse
import sys
import tempfile
import unittest

from vesk_session import VeskSession

ARGS = None


class StartupAndShutdown(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vesk-e2e-")
        self.s = VeskSession(ARGS.vesk, ARGS.wintool, ARGS.cardsim, self.work.name)
        self.addCleanup(self.work.cleanup)
        self.addCleanup(self.s.stop)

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


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--wintool", required=True)
    parser.add_argument("--cardsim", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
