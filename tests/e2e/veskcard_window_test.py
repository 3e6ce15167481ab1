"""VeskCard.exe with the Vesk window running, under Wine against cardsim: the job goes
through the window's automation pipe and the window does it, behind the operator's own
command, its Cancel the window's; what the pipe cannot take changes nothing."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import unittest
from pathlib import Path

from e2e_test import JournalCheck
from vesk_session import WINE64, journal_rows, test_arguments, wait_for, windows_path
from veskcard_test import JSON_FIELDS, VeskCardTest
import veskcard_test


class RunningClient:
    """VeskCard started and left running; what it prints is collected as it comes, so a
    test can wait for a line on its standard error before it goes on."""

    def __init__(self, env, *args):
        self.program = subprocess.Popen([WINE64, veskcard_test.ARGS.veskcard, *args], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.pid = self.program.pid
        self.out, self.err = [], []
        self.readers = [threading.Thread(target=self.collect, args=(stream, lines), daemon=True)
                        for stream, lines in ((self.program.stdout, self.out), (self.program.stderr, self.err))]
        for reader in self.readers:
            reader.start()

    @staticmethod
    def collect(stream, lines):
        for line in stream:
            lines.append(line.decode("latin-1").rstrip("\r\n"))

    def said(self, text):
        """Waits until a line of its standard error holds text."""
        return wait_for(lambda: any(text in line for line in list(self.err)))

    def ended(self):
        """(exit code, stdout lines, stderr text) once it has ended."""
        self.program.wait(timeout=120)
        for reader in self.readers:
            reader.join(timeout=30)
        return self.program.returncode, self.out, "\n".join(self.err)

    def kill(self):
        if self.program.poll() is None:
            self.program.kill()


class WindowJob(VeskCardTest, JournalCheck):
    """The window started on COM1 with cardsim there; VeskCard is its client."""
    CARDSIM = []

    def setUp(self):
        super().setUp()
        self.start_cardsim(*self.CARDSIM)
        self.s.start_program()
        self.assertTrue(self.s.wait_window(), "the main window did not appear")
        self.assertEqual(self.s.answer_boxes(200), [])
        self.assertTrue(wait_for(lambda: self.pipe_state() == "free"), "the window serves its pipe")
        # Last: the window stopped, its pipe is gone before the next test (or a windowless VeskCard).
        self.addCleanup(lambda: wait_for(lambda: self.pipe_state() == "absent"))
        self.addCleanup(self.s.stop)

    def pipe_state(self):
        return self.s.tool("pipe-state").stdout.decode().strip()

    def start_veskcard(self, *args):
        program = RunningClient(self.s.env, *args)
        self.addCleanup(program.kill)
        return program

    def button_enabled(self, text):
        return [c.enabled for c in self.s.controls() if c.cls == "Button" and c.text == text] == [True]


class ThroughTheWindow(WindowJob):
    CARDSIM = ["--auto-swipe", "20"]
    CARDS = 100

    def test_a_batch_is_done_by_the_window_in_order(self):
        rows = [f"{n:04d}" for n in range(1, self.CARDS + 1)]
        batch = Path(self.work.name) / "cards.csv"
        batch.write_text("card\n" + "".join(f"{n}\n" for n in rows))

        code, out, err = self.veskcard("batch", windows_path(batch), "--json")

        self.assertEqual(code, 0, err)
        cards = self.cards(out)
        self.assertEqual([(c["card"], c["outcome"], c["message"]) for c in cards],
                         [(n, "ok", "Write Successfull") for n in rows])
        prompts = re.findall(r"^Swipe card (\d+) of (\d+): (\d+)\r?$", err, re.M)
        self.assertEqual(prompts, [(str(i), str(self.CARDS), n) for i, n in enumerate(rows, 1)])
        self.assertIn("Write Mode: Swipe a Card", err)
        self.assertJournal(self.s.journal(), [("write", "000", n, "", "ok", "") for n in rows])
        self.assertEqual([c["event"] for c in cards], [r["event"] for r in journal_rows(self.s.journal())])
        self.assertEqual(self.s.written_cards(), [("000", n) for n in rows])
        # The window showed the cards in its fields, and is the operator's again.
        self.assertEqual(self.s.edits()[1], rows[-1])
        self.assertTrue(wait_for(lambda: self.button_enabled("&Write")))

    def test_a_plain_line_and_the_window_owns_the_port(self):
        code, out, err = self.veskcard("write", "77")
        self.assertEqual((code, out), (0, ["card 0077 (write, site 000): ok - Write Successfull"]), err)
        code, out, err = self.veskcard("write", "78", "--port", "COM1")
        self.assertEqual((code, out), (2, []))
        self.assertIn("--port cannot be given while the Vesk window runs", err)
        self.assertEqual(self.s.written_cards(), [("000", "0077")])

    def test_the_sites_lock_changed_while_the_window_runs_holds_for_the_next_job(self):
        locked = "the site ID cannot be changed: the settings lock it"
        code, out, err = self.veskcard("write", "80", "--site", "456")
        self.assertEqual((code, out), (2, []))
        self.assertIn(locked, err)
        self.allow("SiteID")
        code, out, err = self.veskcard("write", "81", "--site", "456")
        self.assertEqual((code, out), (0, ["card 0081 (write, site 456): ok - Write Successfull"]), err)
        self.assertEqual(self.s.reg("add", self.s.program_key + r"\Allow", "/v", "SiteID", "/t", "REG_DWORD",
                                    "/d", "0", "/f").returncode, 0)
        code, out, err = self.veskcard("write", "82", "--site", "456")
        self.assertEqual((code, out), (2, []))
        self.assertIn(locked, err)
        self.assertEqual(self.s.written_cards(), [("456", "0081")])


class BehindTheOperator(WindowJob):
    CARDSIM = ["--stdin"]

    def test_a_job_waits_for_the_operators_card_then_runs(self):
        self.assertTrue(self.s.set_edit(1, "100") and self.s.click("&Write"))
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 1), "the operator's card is awaited")
        program = self.start_veskcard("write", "200", "--json")
        self.assertTrue(program.said("Waiting for the operator's command in the Vesk window to end"),
                        "the job reached the window")
        # The operator's card is still the only command on the line.
        self.assertEqual(self.s.sent_count(b"w"), 1)

        self.s.desk("swipe")
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 2), "the job's card is awaited")
        self.s.desk("swipe")
        code, out, err = program.ended()

        self.assertEqual(code, 0, err)
        self.assertEqual([(c["card"], c["outcome"]) for c in self.cards(out)], [("0200", "ok")])
        self.assertEqual(self.s.written_cards(), [("000", "0100"), ("000", "0200")])
        self.assertJournal(self.s.journal(), [("write", "000", "0100", "", "ok", ""), ("write", "000", "0200", "", "ok", "")])

    def test_cancel_in_the_window_ends_the_job_with_6(self):
        program = self.start_veskcard("write", "300", "--json")
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 1), "the job's card is awaited")
        self.assertFalse(self.button_enabled("&Write"), "the job holds the window's commands")
        # Pressed anyway, the operator's buttons start nothing: the presses are
        # handled before the Cancel pressed after them.
        for button in ("&Write", "Write &Seq", "&Read"):
            self.assertTrue(self.s.click(button))

        self.assertTrue(self.s.click("&Cancel"))
        code, out, err = program.ended()

        self.assertEqual(code, 6, err)
        self.assertEqual([(c["card"], c["outcome"]) for c in self.cards(out)], [("0300", "cancelled")])
        self.assertEqual((self.s.sent_count(b"w"), self.s.sent_count(b"r")), (1, 0))
        self.assertIn(b"\x1ba", self.sent_after_frame())
        self.assertEqual(journal_rows(self.s.journal()) or [], [])
        self.assertTrue(wait_for(lambda: self.button_enabled("&Write")))

    def test_ctrl_c_at_the_console_cancels_in_the_window(self):
        program = self.start_veskcard("write", "400", "--json")
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 1), "the job's card is awaited")

        os.kill(program.pid, signal.SIGINT)
        code, out, err = program.ended()

        self.assertEqual(code, 6, err)
        self.assertEqual([(c["card"], c["outcome"]) for c in self.cards(out)], [("0400", "cancelled")])
        self.assertIn(b"\x1ba", self.sent_after_frame())
        self.assertTrue(wait_for(lambda: self.button_enabled("&Write")))

    def test_jobs_of_several_clients_run_one_at_a_time_in_the_order_they_came(self):
        cards = ["0501", "0502", "0503"]
        clients = [self.start_veskcard("write", cards[0], "--json")]
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 1), "the first job's card is awaited")
        for card in cards[1:]:
            clients.append(self.start_veskcard("write", card, "--json"))
            self.assertTrue(clients[-1].said("Waiting for the job ahead of this one"), f"job {card} waits its turn")

        for n in range(1, len(cards) + 1):
            self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == n), f"card {n} is awaited")
            self.assertEqual(self.s.sent_count(b"w"), n, "one command on the line at a time")
            self.s.desk("swipe")

        for client, card in zip(clients, cards):
            code, out, err = client.ended()
            self.assertEqual(code, 0, err)
            self.assertEqual([(c["card"], c["outcome"]) for c in self.cards(out)], [(card, "ok")])
        self.assertEqual(self.s.written_cards(), [("000", card) for card in cards])
        self.assertJournal(self.s.journal(), [("write", "000", card, "", "ok", "") for card in cards])

    def test_a_waiting_job_ends_at_its_timeout_or_ctrl_c_and_the_running_one_goes_on(self):
        running = self.start_veskcard("write", "601", "--json")
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 1), "the running job's card is awaited")
        timed = self.start_veskcard("write", "602", "--json", "--timeout", "2")
        self.assertTrue(timed.said("Waiting for the job ahead of this one"))
        stopped = self.start_veskcard("write", "603", "--json")
        self.assertTrue(stopped.said("Waiting for the job ahead of this one"))

        code, out, err = timed.ended()
        self.assertEqual((code, out), (6, []), err)
        self.assertIn("busy with another job for the whole timeout (2 s)", err)
        os.kill(stopped.pid, signal.SIGINT)
        code, out, err = stopped.ended()
        self.assertEqual((code, out), (6, []), err)

        self.s.desk("swipe")
        code, out, err = running.ended()
        self.assertEqual(code, 0, err)
        self.assertEqual([(c["card"], c["outcome"]) for c in self.cards(out)], [("0601", "ok")])
        self.assertEqual(self.s.sent_count(b"w"), 1)
        self.assertEqual(self.s.written_cards(), [("000", "0601")])
        self.assertTrue(wait_for(lambda: self.button_enabled("&Write")), "the window is the operator's again")

    def test_a_request_the_window_cannot_take_changes_nothing(self):
        cases = [
            ("not JSON", b"{write 150\n", "not a JSON object"),
            ("a field missing", b'{"command":"write","card":"150"}\n', "lacks a field"),
            ("an unknown command", b'{"command":"erase","card":"","count":1,"timeout":5,"file":"","rows":[]}\n',
             "unknown command"),
            ("longer than a request may be", b"x" * (1024 * 1024 + 100), "longer than"),
            ("a site the window's settings lock",
             b'{"command":"write","card":"150","count":1,"timeout":5,"file":"","rows":[],"site":"999"}\n',
             "Allow\\SiteID"),
        ]
        for why, message, error in cases:
            with self.subTest(why):
                sent = Path(self.work.name) / "request"
                sent.write_bytes(message)
                run = self.s.tool("pipe-send", windows_path(sent))
                self.assertEqual(run.returncode, 0)
                answer = [json.loads(line) for line in run.stdout.decode().splitlines()]
                self.assertEqual(len(answer), 2, answer)
                self.assertIn(error, answer[0]["error"])
                self.assertEqual(answer[1], {"exit": 2})
        self.assertEqual(self.s.sent_count(b"w"), 0)
        self.assertIsNone(journal_rows(self.s.journal()))
        self.assertTrue(self.button_enabled("&Write"))


class AnotherServer(VeskCardTest):
    def test_a_pipe_served_by_another_program_is_refused_before_anything_is_sent(self):
        server = subprocess.Popen([WINE64, veskcard_test.ARGS.wintool, "pipe-serve"], env=self.s.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: wait_for(lambda: self.s.tool("pipe-state").stdout.strip() == b"absent"))
        self.addCleanup(lambda: server.poll() is None and server.kill())
        self.assertEqual(server.stdout.readline().strip(), b"serving")

        code, out, err = self.veskcard("write", "150")

        self.assertEqual((code, out), (5, []), err)
        self.assertRegex(err, r"refusing to hand the job to the pipe's server: process \d+ is not Vesk.exe")
        self.assertEqual(server.communicate(timeout=60)[0].strip(), b"read 0")


if __name__ == "__main__":
    veskcard_test.ARGS, rest = test_arguments("--vesk", "--veskcard", "--wintool", "--cardsim")
    unittest.main(argv=[sys.argv[0], "-v", *rest])
