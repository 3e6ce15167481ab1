"""VeskCard.exe, the card session without a window, under Wine against cardsim: its
cards are the window's (journal lines, device frames, card database), and scripts
get one line per card and an exit code that says how the command ended."""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from card_database import SiteDatabase
from e2e_test import JournalCheck
from vesk_session import WINE64, VeskSession, journal_rows, test_arguments, wait_for, windows_path

ARGS = None
JSON_FIELDS = ["event", "action", "site", "card", "expiry", "outcome", "reply", "message"]
EVENT = r"^[0-9A-F]{16}-[0-9A-F]+-\d+$"
ESC_A = b"\x1ba"
# The port that is declared but whose link never exists: it opens, it cannot be set up.
DEAD_PORT = "COM9"


class VeskCardTest(unittest.TestCase, JournalCheck):
    """Each test with settings of its own (the window's, under Vesk), an empty journal
    and its own cardsim on COM1."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vesk-card-")
        self.addCleanup(self.work.cleanup)
        self.s = VeskSession(ARGS.vesk, ARGS.wintool, ARGS.cardsim, self.work.name)
        self.addCleanup(self.s.stop)
        self.reset()

    def reset(self):
        """The window's settings of a first start on COM1, and no journal."""
        self.s.reset_settings()
        self.s.reset_journal()
        self.s.set_default("ComPort", "COM1:")

    def start_cardsim(self, *args):
        self.s.stop()
        self.s.cardsim_args = list(args)
        self.s.start_cardsim("COM1")

    def allow(self, name):
        """A switch of the Allow settings on: the operator may change that field."""
        key = self.s.program_key + r"\Allow"
        self.assertEqual(self.s.reg("add", key, "/v", name, "/t", "REG_DWORD", "/d", "1", "/f").returncode, 0)

    def veskcard(self, *args, timeout=120):
        """Runs VeskCard with args to its end: (exit code, stdout lines, stderr text)."""
        run = subprocess.run([WINE64, ARGS.veskcard, *args], env=self.s.env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=timeout)
        return run.returncode, run.stdout.decode("latin-1").splitlines(), run.stderr.decode("latin-1")

    def cards(self, out):
        """The JSON objects of --json's lines, each with exactly the fields of the contract."""
        objects = [json.loads(line) for line in out]
        for card in objects:
            self.assertEqual(list(card), JSON_FIELDS)
        return objects

    def sent_after_frame(self):
        """What the program sent after its first write frame."""
        sent = self.s.bytes_from_program()
        return sent[sent.index(b"\x1bw"):]


class Batch(VeskCardTest):
    CARDS = 100

    def test_a_hundred_rows_are_a_hundred_cards_in_order(self):
        self.start_cardsim("--auto-swipe", "20")
        rows = [f"{n:04d}" for n in range(1, self.CARDS + 1)]
        batch = Path(self.work.name) / "cards.csv"
        # A spreadsheet's export: the byte order mark, CRLF, a column the order differs in.
        batch.write_bytes(b"\xef\xbb\xbfsite,card\r\n" + b"".join(f",{n}\r\n".encode() for n in rows))

        code, out, err = self.veskcard("batch", windows_path(batch), "--json", timeout=300)

        self.assertEqual(code, 0, err)
        cards = self.cards(out)
        self.assertEqual([(c["action"], c["site"], c["card"], c["outcome"]) for c in cards],
                         [("write", "000", n, "ok") for n in rows])
        prompts = re.findall(r"^Swipe card (\d+) of (\d+): (\d+)\r?$", err, re.M)
        self.assertEqual(prompts, [(str(i), str(self.CARDS), n) for i, n in enumerate(rows, 1)])
        self.assertJournal(self.s.journal(), [("write", "000", n, "", "ok", "") for n in rows])
        self.assertEqual([c["event"] for c in cards], [r["event"] for r in journal_rows(self.s.journal())])
        self.assertEqual(self.s.written_cards(), [("000", n) for n in rows])

    def test_the_batch_stops_at_the_first_card_that_fails(self):
        self.start_cardsim("--auto-swipe", "20")
        batch = Path(self.work.name) / "cards.csv"
        batch.write_text("card\n7\n7x\n9\n")
        code, out, err = self.veskcard("batch", windows_path(batch), "--json")
        self.assertEqual(code, 2, err)
        self.assertEqual([(c["card"], c["outcome"], c["message"]) for c in self.cards(out)],
                         [("0007", "ok", "Write Successfull"), ("7x", "refused", "Card No. NOT Numeric")])
        self.assertEqual(self.s.written_cards(), [("000", "0007")])


class ExitCodes(VeskCardTest):
    """One command per row: how it ends, and what it says of its card."""

    def test_each_end_has_its_code(self):
        # (why, cardsim options, Allow switches, command, exit code,
        #  (outcome, reply, message) of each card, a text on stderr)
        cases = [
            ("a card written", ["--auto-swipe", "20"], [], ["write", "150"], 0,
             [("ok", "", "Write Successfull")], "Write Mode: Swipe a Card"),
            ("the device refuses the write", ["--auto-swipe", "20", "--error", "--only", "w"], [], ["write", "150"], 1,
             [("failed", "1B31", "Write Failure")], ""),
            # cardsim's blank card: every track empty, status 1.
            ("a blank card read", ["--auto-swipe", "20"], [], ["read", "--count", "3"], 1,
             [("failed", "1B731B011B023B3F1B033F1C1B31", "Read Failure")], "Read Mode: Swipe a Card"),
            ("no command", ["--auto-swipe", "20"], [], ["write"], 2, [], "CARD is required"),
            ("a port that is no serial port", [], [], ["write", "150", "--port", "LPT1"], 2, [], "is not a port"),
            ("a program name that is a path", [], [], ["write", "150", "--program", "..\\Vesk"], 2, [],
             "is not a program name"),
            ("an option no command has", ["--auto-swipe", "20"], [], ["read", "--site", "123"], 2, [],
             "--site"),
            ("a field the window refuses", ["--auto-swipe", "20"], [], ["write", "15x"], 2,
             [("refused", "", "Card No. NOT Numeric")], "Card No. NOT Numeric"),
            ("a site the settings lock", ["--auto-swipe", "20"], [], ["write", "150", "--site", "123"], 2, [],
             "Allow\\SiteID"),
            ("an expiry the settings lock", ["--auto-swipe", "20"], [], ["write", "150", "--expiry", "271231"], 2,
             [], "Allow\\ExpiryDate"),
            ("a site the window refuses", ["--auto-swipe", "20"], ["SiteID"], ["write", "150", "--site", "12"], 2,
             [("refused", "", "Site ID MUST BE 3 Digits")], ""),
            # The start-up's five commands, then the write, which the device takes without a word.
            ("the line goes while the card is awaited",
             ["--auto-swipe", "20", "--silent", "--only", "w", "--hangup-after", "6"], [], ["write", "150"], 3,
             [("unknown", "", "Result Unknown, Check the Card\nThe reader/writer on COM1: cannot be reached")], ""),
            ("nothing on the port", [], [], ["write", "150", "--port", DEAD_PORT], 5, [], "Unable to get port settings"),
            ("no card within the timeout", [], [], ["write", "150", "--timeout", "1"], 6,
             [("cancelled", "", "")], "No card was swiped within the timeout (1 s)"),
        ]
        for why, sim, allowed, command, code, cards, told in cases:
            with self.subTest(why):
                self.reset()
                self.start_cardsim(*sim)
                for name in allowed:
                    self.allow(name)
                got, out, err = self.veskcard(*command, "--json")
                self.assertEqual(got, code, err)
                self.assertEqual([(c["outcome"], c["reply"], c["message"]) for c in self.cards(out)], cards)
                self.assertIn(told, err)
                if code == 2 and not cards:
                    self.assertNotIn(b"\x1bw", self.s.bytes_from_program(), "nothing is written")
                if code == 6:
                    self.assertIn(ESC_A, self.sent_after_frame(), "the device stops waiting")

    def test_the_fields_given_are_the_cards_fields(self):
        self.start_cardsim("--auto-swipe", "20")
        self.allow("SiteID")
        self.allow("ExpiryDate")
        code, out, err = self.veskcard("run", "0041", "--count", "2", "--site", "123", "--expiry", "271231", "--json")
        self.assertEqual(code, 0, err)
        cards = self.cards(out)
        self.assertEqual([(c["action"], c["site"], c["card"], c["expiry"], c["outcome"]) for c in cards],
                         [("write-seq", "123", n, "271231", "ok") for n in ("0041", "0042")])
        for c in cards:
            self.assertRegex(c["event"], EVENT)
        self.assertJournal(self.s.journal(), [("write-seq", "123", n, "271231", "ok", "") for n in ("0041", "0042")])

        # The site of the cards, so that reading them warns of nothing.
        self.s.set_default("SiteId", "123")
        code, out, err = self.veskcard("read", "--count", "2")
        self.assertEqual(code, 0, err)
        self.assertEqual(len(out), 2, "one plain line per card")
        for line in out:
            self.assertRegex(line, r"^card 0042 \(read, site 123, expiry 271231\): ok$")

    def test_a_number_the_card_database_holds(self):
        db = SiteDatabase("vesk_card_held", self.s.env["VESK_CARDDB_PORT"])
        self.addCleanup(db.drop)
        self.s.set_default("CardDatabase", db.connection_string())
        self.start_cardsim("--auto-swipe", "20")
        self.assertEqual(self.veskcard("write", "150")[0], 0)

        code, out, err = self.veskcard("write", "150", "--json")

        self.assertEqual(code, 4, err)
        [card] = self.cards(out)
        self.assertEqual((card["card"], card["outcome"]), ("0150", "held"))
        self.assertRegex(card["event"], EVENT)
        self.assertRegex(card["message"], r"^Card No\. 0150 of Site ID 000 was issued on .*\nIt is not written again\.$")
        self.assertEqual(self.s.written_cards(), [("000", "0150")], "no second frame")
        self.assertEqual(db.rows("SELECT card, state FROM vesk.vesk_issued WHERE state <> 'released'"),
                         [("0150", "issued")])

    def test_a_card_database_that_cannot_be_reached(self):
        # Nothing listens on a privileged port of this machine: the connection is refused at once.
        self.s.set_default("CardDatabase", "Driver={Vesk PostgreSQL};Server=127.0.0.1;Port=1;Database=none;Uid=desk;")
        self.start_cardsim("--auto-swipe", "20")
        code, out, err = self.veskcard("write", "150", "--json")
        self.assertEqual(code, 5, err)
        [card] = self.cards(out)
        self.assertEqual(card["outcome"], "unreachable")
        self.assertIn("The card database cannot be reached: ", card["message"])
        self.assertNotIn(b"\x1bw", self.s.bytes_from_program())


class CtrlC(VeskCardTest):
    def test_ctrl_c_abandons_the_card_at_the_device_and_ends_with_6(self):
        """Wine turns SIGINT to a console program into its console's CTRL_C_EVENT, which
        reaches the program's handler on a thread of its own, as on Windows."""
        self.start_cardsim()
        program = subprocess.Popen([WINE64, ARGS.veskcard, "write", "150", "--json"], env=self.s.env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        self.assertTrue(wait_for(lambda: self.s.sent_count(b"w") == 1), "the card is awaited")

        os.kill(program.pid, signal.SIGINT)
        out, err = program.communicate(timeout=60)

        self.assertEqual(program.returncode, 6, err)
        [card] = self.cards(out.decode().splitlines())
        self.assertEqual((card["card"], card["outcome"]), ("0150", "cancelled"))
        self.assertIn(ESC_A, self.sent_after_frame())
        self.assertEqual(journal_rows(self.s.journal()) or [], [], "no card was written")


if __name__ == "__main__":
    ARGS, rest = test_arguments("--vesk", "--veskcard", "--wintool", "--cardsim")
    unittest.main(argv=[sys.argv[0], "-v", *rest])
