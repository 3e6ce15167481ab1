"""End-to-end tests: the real program under Wine against the simulated reader/writer."""
import argparse
import os
import pty
import re
import select
import shutil
import sys
import termios
import time
import tempfile
import unittest

import subprocess

from pathlib import Path

from card_database import PrivateServer, SiteDatabase
from vesk_session import (CAPTION, WINE64, ComputerOfItsOwn, VeskSession, journal_rows, pending_rows, program_key,
                          wait_for, windows_path, wine_environment)

ARGS = None


class SessionTest(unittest.TestCase):
    """A test with a session of its own, stopped and cleaned up at its end."""

    CARDSIM_ARGS = ()

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vesk-e2e-")
        self.s = VeskSession(ARGS.vesk, ARGS.wintool, ARGS.cardsim, self.work.name, cardsim_args=self.CARDSIM_ARGS)
        self.addCleanup(self.work.cleanup)
        self.addCleanup(self.s.stop)


HEADER = b"\xef\xbb\xbfevent,time,computer,user,version,action,site,card,expiry,outcome,reply\r\n"


class JournalCheck:
    """Checks on the journal shared by the tests that write cards."""

    def journal(self):
        return self.s.journal()

    def assertJournal(self, path, expected):
        """The journal holds exactly these cards (action, site, card, expiry,
        outcome, reply), each line telling the desk, under its header."""
        self.assertTrue(Path(path).read_bytes().startswith(HEADER))
        rows = journal_rows(path)
        self.assertEqual([(r["action"], r["site"], r["card"], r["expiry"], r["outcome"], r["reply"]) for r in rows],
                         expected)
        computer, user = self.s.computer_and_user()
        for r in rows:
            self.assertEqual((r["computer"], r["user"], r["version"]), (computer, user, "1.1.0"))
            self.assertRegex(r["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
            self.assertRegex(r["event"], r"^[0-9A-F]{16}-[0-9A-F]+-\d+$")
        self.assertEqual(len({r["event"] for r in rows}), len(rows), "event ids are unique")


class StartupAndShutdown(SessionTest):
    def test_first_start_handshakes_and_exits_cleanly(self):
        s = self.s
        s.reset_settings()
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertEqual(s.answer_boxes(500), [], "no message box on a good start")

        sent = s.bytes_from_program()
        # First the abandon: an earlier run may have left the device waiting for a card.
        handshake = [b"\x1ba", b"\x1be", b"\x1bbK", b"\x1bz=\x16", b"\x1by"]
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
        self.assertEqual(s.tool("type", "Password Entry", "0", "robin\\r").returncode, 0)
        self.assertTrue(s.wait_gone("Password Entry"))
        self.assertFalse(s.wait_window(1000, "Setup"))

        self.assertTrue(s.open_password_gate())
        self.assertEqual(s.tool("type", "Password Entry", "0", " Sparrow\\r").returncode, 0)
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
        stored = s.reg("query", s.program_key + r"\Default").stdout.decode("latin-1")
        self.assertRegex(stored, r"SiteId\s+REG_SZ\s+042")
        self.assertRegex(stored, r"Coercivity\s+REG_DWORD\s+0x1")

        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)


class WriteARunThenReadItBack(SessionTest, JournalCheck):
    """The operator writes a run of three cards, each swiped at the simulator's desk,
    cancels the fourth, then reads the three back one after another."""

    CARDSIM_ARGS = ["--stdin"]

    def card_number_is(self, text):
        return wait_for(lambda: self.s.edits()[1] == text)

    def test_write_run_of_three_then_read_them(self):
        s = self.s
        s.reset_settings()  # site ID 000, "4 Digit"
        s.reset_journal()
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertTrue(s.set_edit(1, "1"))

        self.assertTrue(s.click("Write &Seq"))
        for card in range(3):
            self.assertTrue(wait_for(lambda: s.sent_count(b"w") == card + 1), f"write frame {card + 1}")
            # Card 0 is in hand at the start; each further card is a new blank one.
            s.desk(*([] if card == 0 else ["blank"]), "swipe")
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == 4), "the run goes on to a fourth card")
        self.assertTrue(self.card_number_is("0004"))
        self.assertIn("Write Seq. Mode: Swipe a Card", s.statics())
        self.assertTrue(s.click("&Cancel"))
        # The start-up's ESC a, then the Cancel's.
        self.assertTrue(wait_for(lambda: s.sent_count(b"a") == 2), "Cancel sends ESC a")

        # Each frame runs up to the next one's ESC w.
        frames = s.bytes_from_program().split(b"\x1bw")[1:4]
        self.assertEqual(frames,
                         [b"\x1bs\x1b\x02000" + n + b"?\x1c" for n in (b"0001", b"0002", b"0003")])

        self.assertTrue(s.click("&Read"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"r") == 1), "Read sends ESC r")
        for card in range(3):
            s.desk(f"pick {card}", "swipe")
            self.assertTrue(self.card_number_is(f"{card + 1:04d}"), f"card {card} read back")
            self.assertTrue(wait_for(lambda: s.sent_count(b"m") == card + 1), "the next card is asked for")
        self.assertIn("Read Successfull, Swipe Another", s.statics())
        self.assertTrue(s.click("&Cancel"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"a") == 3))
        self.assertEqual(s.answer_boxes(300), [], "no message box on the way")

        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        # Three cards written, three read; the cancelled fourth leaves nothing.
        self.assertJournal(self.journal(), [("write-seq", "000", n, "", "ok", "") for n in ("0001", "0002", "0003")]
                           + [("read", "000", n, "", "ok", "") for n in ("0001", "0002", "0003")])
        self.assertEqual(pending_rows(s.pending_file()), [], "nothing is left pending")


class CardJournalSession(SessionTest, JournalCheck):
    def start(self):
        s = self.s
        s.reset_settings()
        s.reset_journal()
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")

    def write_from(self, number, button, *desk):
        """Writes from this card number with this button, the desk doing its part for the first card."""
        s = self.s
        self.assertTrue(s.set_edit(1, number))
        self.assertTrue(s.click(button))
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == 1))
        s.desk(*desk)


class JournalOfCards(CardJournalSession):
    """The desk holds a card of site 123 (card 0); new blank cards come as needed."""

    CARDSIM_ARGS = ["--stdin", "--card", "1230042251231"]

    def test_a_run_to_the_largest_number_a_card_of_another_site_and_a_blank_card(self):
        s = self.s
        self.start()
        self.write_from("2147483647", "Write &Seq", "blank", "swipe")
        self.assertEqual(s.answer_boxes(3000), [("Vesk", "Card No. 2147483647 is the Largest")])

        self.assertTrue(s.click("&Read"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"r") == 1))
        s.desk("pick 0", "swipe")
        self.assertEqual(s.answer_boxes(3000), [("Vesk", "Warning Site ID is 123 and does not match")])
        self.assertTrue(wait_for(lambda: s.sent_count(b"m") == 1))
        s.desk("blank", "swipe")
        self.assertTrue(wait_for(lambda: "Read Failure" in s.statics()))
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertJournal(self.journal(), [
            ("write-seq", "000", "2147483647", "", "ok", ""),
            ("read", "123", "0042", "251231", "ok", ""),
            ("read", "", "", "", "failed", "1B731B011B023B3F1B033F1C1B31"),
        ])


class JournalOfAFailedWrite(CardJournalSession):
    CARDSIM_ARGS = ["--stdin", "--error", "--only", "w"]

    def test_a_failed_write(self):
        s = self.s
        self.start()
        self.write_from("7", "&Write", "swipe")
        self.assertTrue(wait_for(lambda: "Write Failure" in s.statics()))
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertJournal(self.journal(), [("write", "000", "0007", "", "failed", "1B31")])


class LockedFieldsWrittenToFromAnotherProcess(CardJournalSession):
    """Site ID and expiry are locked (the default): another process of the same
    user puts text into both boxes and presses Write; the card gets the site's
    ID and no expiry, as the program holds them."""

    CARDSIM_ARGS = ["--stdin"]

    def test_the_card_and_its_line_carry_the_programs_values(self):
        s = self.s
        self.start()
        self.assertTrue(s.set_edit(0, "777"))
        self.assertTrue(s.set_edit(2, "991231"))
        self.write_from("7", "&Write", "swipe")
        self.assertTrue(wait_for(lambda: "Write Successfull" in s.statics()))
        self.assertEqual(s.edits(), ["000", "0007", ""])
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertJournal(self.journal(), [("write", "000", "0007", "", "ok", "")])


class KilledWhileAWriteWaits(CardJournalSession):
    """The program is killed while the reader/writer waits for a card (a crash, the
    task manager): the next start first tells the device to stop waiting, so the
    next card swiped is not written with the dead run's data, unrecorded."""

    CARDSIM_ARGS = ["--stdin"]

    def test_the_next_start_abandons_the_waiting_write(self):
        s = self.s
        self.start()
        self.write_from("7", "&Write")  # the blank card in hand stays blank
        s.program.kill()
        s.program.wait()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        s.desk("swipe")  # a device still armed would write 0007 now
        self.assertTrue(s.click("&Read"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"r") == 1))
        s.desk("swipe")
        self.assertTrue(wait_for(lambda: "Read Failure" in s.statics()), "the card is still blank")
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        rows = journal_rows(self.journal()) or []
        self.assertEqual([(r["action"], r["card"], r["outcome"]) for r in rows], [("read", "", "failed")],
                         "the blank card read back; no write")


class KilledWhileAnotherProcessHoldsTheJournal(CardJournalSession):
    """Another process holds the journal's append lock (reading the file is all it
    needs) and never lets go: each card's line is on the disk in the pending file
    at once, so a kill -9 loses none; let go, they arrive in order."""

    CARDSIM_ARGS = ["--stdin"]

    def hold_lock(self):
        s = self.s
        path = "C:\\ProgramData\\Zelvantrik\\Vesk\\" + s.journal_name()
        holder = subprocess.Popen([WINE64, s.wintool, "hold-lock", path], env=s.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        s.listeners.append(holder)
        self.assertEqual(holder.stdout.readline().strip(), b"locked", "the lock is held")
        return holder

    def test_three_lines_in_the_pending_file_survive_a_kill_and_arrive_in_order(self):
        s = self.s
        pending = s.pending_file()
        self.start()
        self.write_from("1", "&Write", "swipe")
        self.assertTrue(wait_for(lambda: len(journal_rows(self.journal()) or []) == 1), "the journal is made")
        holder = self.hold_lock()

        self.assertTrue(s.set_edit(1, "2"))
        self.assertTrue(s.click("Write &Seq"))
        for card in range(3):
            self.assertTrue(wait_for(lambda: s.sent_count(b"w") == card + 2))
            s.desk("blank", "swipe")
        self.assertTrue(wait_for(lambda: len(pending_rows(pending)) == 3), "all three lines in the pending file")
        s.program.kill()
        s.program.wait()
        rows = pending_rows(pending)
        self.assertEqual([(r[5], r[7], r[9]) for r in rows],
                         [("write-seq", n, "ok") for n in ("0002", "0003", "0004")])
        self.assertEqual(len(journal_rows(self.journal())), 1, "none reached the journal")

        holder.stdin.close()
        self.assertEqual(holder.wait(timeout=30), 0)
        holder.stdout.close()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertTrue(wait_for(lambda: len(journal_rows(self.journal()) or []) == 4), "the lines arrive")
        self.assertTrue(wait_for(lambda: pending.read_bytes() == b""), "the pending file is emptied")
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertJournal(self.journal(), [("write", "000", "0001", "", "ok", "")]
                           + [("write-seq", "000", n, "", "ok", "") for n in ("0002", "0003", "0004")])
        self.assertEqual([r["event"] for r in journal_rows(self.journal())[1:]], [r[0] for r in rows])


class JournalWhereverTheEnvironmentPoints(CardJournalSession):
    """The operator sets ProgramData and LOCALAPPDATA to a folder of their own
    before starting the program: the journal and the pending file stay where the
    system keeps them."""

    CARDSIM_ARGS = ["--stdin"]

    def test_the_journal_stays_in_the_systems_folder(self):
        s = self.s
        s.reset_settings()
        s.reset_journal()
        own = Path(self.work.name) / "mine"
        own.mkdir()
        own_windows = windows_path(own)
        s.start_cardsim()
        s.start_program(ProgramData=own_windows, LOCALAPPDATA=own_windows)
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.write_from("7", "&Write", "swipe")
        self.assertTrue(wait_for(lambda: len(journal_rows(self.journal()) or []) == 1), "the line arrives")
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertJournal(self.journal(), [("write", "000", "0007", "", "ok", "")])
        self.assertEqual(list(own.rglob("*")), [], "nothing in the operator's folder")


class JournalOnADriveThatComesAndGoes(SessionTest, JournalCheck):
    """JournalFolder names a folder on drive Q:, which the test maps and unmaps
    (a link in the prefix's dosdevices)."""

    CARDSIM_ARGS = ["--stdin"]

    def setUp(self):
        super().setUp()
        self.drive = Path(self.s.env["WINEPREFIX"]) / "dosdevices" / "q:"
        self.unmap()
        self.addCleanup(self.unmap)
        self.addCleanup(self.s.reset_settings)
        self.share = Path(self.work.name) / "share"
        self.share.mkdir()

    def map(self):
        self.drive.symlink_to(self.share)

    def unmap(self):
        if self.drive.is_symlink():
            self.drive.unlink()

    def write_cards(self, count):
        s = self.s
        before = s.sent_count(b"w")
        self.assertTrue(s.click("Write &Seq"))
        for card in range(count):
            self.assertTrue(wait_for(lambda: s.sent_count(b"w") == before + card + 1))
            s.desk("blank", "swipe")
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == before + count + 1))

    def test_cards_wait_in_the_pending_file_until_the_drive_is_there(self):
        s = self.s
        s.reset_settings()
        s.reset_journal()
        s.set_journal_folder("Q:\\journal")
        journal = self.share / "journal" / s.journal_name()
        pending = s.pending_file()
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertTrue(s.set_edit(1, "1"))

        self.write_cards(2)
        self.assertTrue(wait_for(lambda: len(pending_rows(pending)) == 2), "the cards wait in the pending file")
        self.assertEqual(s.answer_boxes(1000), [], "nothing is told while the run goes on")
        self.assertTrue(s.click("&Cancel"))
        boxes = s.answer_boxes(3000)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertEqual(boxes[0][0], "Vesk")
        self.assertTrue(boxes[0][1].startswith("The card journal cannot be written in Q:\\journal: "), boxes[0][1])

        self.map()
        self.assertTrue(wait_for(lambda: len(journal_rows(journal) or []) == 2), "the lines arrive")
        self.assertTrue(wait_for(lambda: pending.read_bytes() == b""), "the pending file is emptied")

        # Away again; told once per run only. The program ends before the drive is back.
        self.unmap()
        self.write_cards(1)
        self.assertTrue(s.click("&Cancel"))
        self.assertTrue(wait_for(lambda: len(pending_rows(pending)) == 1))
        self.assertEqual(s.answer_boxes(3000), [], "told once per run")
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(len(pending_rows(pending)), 1, "kept in the pending file at exit")

        # Started again once the drive is there: the pending line goes over first.
        self.map()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertTrue(wait_for(lambda: len(journal_rows(journal) or []) == 3), "the kept line arrives")
        self.assertTrue(wait_for(lambda: pending.read_bytes() == b""))
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)
        self.assertJournal(journal, [("write-seq", "000", n, "", "ok", "") for n in ("0001", "0002", "0003")])


JOURNAL_COLUMNS = ("event", "time", "computer", "user", "version", "action", "site", "card", "expiry", "outcome",
                   "reply")
DATABASE_UNREACHABLE = "The card database cannot be reached: "


class CardDatabaseCheck:
    """Desks on a site's card database, and checks of it against their journals and devices."""

    def start_desk(self, s, db, port="COM1", **defaults):
        """Starts the desk's program on the database, its device on port, with these Default settings."""
        s.reset_settings()
        s.reset_journal()
        for name, text in {"ComPort": port + ":", "CardDatabase": db.connection_string(), **defaults}.items():
            s.set_default(name, text)
        s.start_cardsim(port)
        s.start_program()

    def assertDatabaseHolds(self, db, journals):
        """Each journal line is in vesk_cards once, as the journal has it (its time and
        user as desk_time and desk_user), under the desk's login; each card written is
        in vesk_issued as 'issued' under its line's event; every other claim is
        'released': none is left 'claimed', none is lost."""
        lines = [tuple(r[c] for c in JOURNAL_COLUMNS) + ("desk",) for rows in journals for r in rows]
        stored = db.rows("SELECT event, desk_time, computer, desk_user, version, action, site, card, expiry, outcome, "
                         "reply, \"user\" FROM vesk.vesk_cards")
        self.assertEqual(sorted(stored), sorted(lines))
        issued = [(r["site"], r["card"], r["event"], "issued") for rows in journals for r in rows
                  if r["action"] != "read" and r["outcome"] == "ok"]
        self.assertEqual(sorted(db.rows("SELECT site, card, event, state FROM vesk.vesk_issued "
                                        "WHERE state <> 'released'")), sorted(issued))

    def assertWrittenAsJournaled(self, desk):
        """The cards the device wrote are the journal's written cards, in order."""
        rows = journal_rows(desk.journal()) or []
        self.assertEqual(desk.written_cards(),
                         [(r["site"], r["card"]) for r in rows if r["action"] != "read" and r["outcome"] == "ok"])

    def assertIdle(self, desk):
        self.assertTrue(wait_for(lambda: all(c.enabled for c in desk.controls() if c.text in ("&Write", "Write &Seq"))
                                 and "&Cancel" not in [c.text for c in desk.controls() if c.enabled]),
                        "the window is idle")


class TwoDesksOnOverlappingRanges(unittest.TestCase, CardDatabaseCheck):
    """Two desks of one site write runs of card numbers at the same time, on one card
    database: desk B from 0006, then desk A from 0001. Desk A's run stops at 0006,
    the first number that B holds, with one message; no number is on two cards."""

    CARDS_OF_B = 6

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vesk-e2e-")
        self.addCleanup(self.work.cleanup)
        self.db = SiteDatabase("vesk_e2e_two_desks", wine_environment()["VESK_CARDDB_PORT"])
        self.addCleanup(self.db.drop)
        # A second desk on this computer: a copy by another name has settings,
        # a journal and message boxes of its own.
        second = Path(self.work.name) / "VeskB.exe"
        shutil.copy(ARGS.vesk, second)
        self.a, self.b = (self.desk(vesk, name) for vesk, name in ((ARGS.vesk, "a"), (second, "b")))

    def desk(self, vesk, name):
        s = VeskSession(vesk, ARGS.wintool, ARGS.cardsim, Path(self.work.name) / name,
                        cardsim_args=["--auto-swipe", "300"])
        self.addCleanup(s.reset_settings)
        self.addCleanup(s.stop)
        return s

    def test_a_run_stops_at_the_first_number_the_other_desk_holds(self):
        a, b = self.a, self.b
        self.start_desk(a, self.db, "COM1", SiteId="123")
        self.start_desk(b, self.db, "COM3", SiteId="123")
        for s in (a, b):
            self.assertTrue(s.wait_window(), "main window did not appear")
            self.assertEqual(s.answer_boxes(300), [])
        self.assertTrue(a.set_edit(1, "1"))
        self.assertTrue(b.set_edit(1, "6"))
        self.assertTrue(b.click("Write &Seq"))
        # B's first frame goes out once 0006 is B's.
        self.assertTrue(wait_for(lambda: b.sent_count(b"w") >= 1), "desk B's run starts")
        self.assertTrue(a.click("Write &Seq"))

        self.assertTrue(wait_for(lambda: a.edits()[1] == "0006", timeout=60), "desk A's run reaches 0006")
        boxes = a.answer_boxes(3000)
        computer = a.computer_and_user()[0]
        self.assertEqual(len(boxes), 1, boxes)
        # The holder as the server stamped it: its clock in UTC, the login.
        self.assertRegex(boxes[0][1], rf"^Card No\. 0006 of Site ID 123 (was issued|is being written) on "
                                      rf"\d{{4}}-\d\d-\d\dT\d\d:\d\d:\d\dZ on {re.escape(computer)} by desk\.\n"
                                      rf"It is not written again\.$")
        self.assertIdle(a)
        self.assertEqual(a.edits()[1], "0006", "the number stays in its field")
        self.assertEqual(a.sent_count(b"w"), 5, "no frame for 0006")

        self.assertTrue(wait_for(lambda: len(b.written_cards()) >= self.CARDS_OF_B, timeout=60))
        self.assertTrue(b.click("&Cancel"))
        self.assertIdle(b)
        self.assertEqual(b.answer_boxes(300), [], "desk B is told nothing")
        for s in (a, b):
            self.assertTrue(s.close())
            self.assertEqual(s.wait_exit(), 0)

        self.assertEqual(a.written_cards(), [("123", f"{n:04d}") for n in range(1, 6)])
        written_by_b = b.written_cards()
        self.assertEqual(written_by_b, [("123", f"{n:04d}") for n in range(6, 6 + len(written_by_b))])
        for s in (a, b):
            self.assertWrittenAsJournaled(s)
        self.assertDatabaseHolds(self.db, [journal_rows(a.journal()), journal_rows(b.journal())])


class ServerStopsDuringARun(SessionTest, JournalCheck, CardDatabaseCheck):
    """The site's server goes down while a run is under way (a server of the test's
    own: the session's is shared): the next card is refused with one message, reads
    go on; once the server is back the desk writes again without a restart, and the
    database ends with every line and no open claim."""

    CARDSIM_ARGS = ["--stdin"]

    def setUp(self):
        self.server = PrivateServer()
        self.addCleanup(self.server.remove)
        self.db = SiteDatabase("vesk_e2e_server_stops", self.server.port)
        super().setUp()
        self.addCleanup(self.s.reset_settings)

    def swipe_cards(self, first_frame, count):
        """Swipes a new blank card for each of count frames, from the frame numbered first_frame."""
        s = self.s
        for frame in range(first_frame, first_frame + count):
            self.assertTrue(wait_for(lambda: s.sent_count(b"w") == frame), f"write frame {frame}")
            s.desk("blank", "swipe")

    def test_writes_are_refused_while_it_is_down_and_go_on_when_it_is_back(self):
        s = self.s
        self.start_desk(s, self.db)
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertTrue(s.set_edit(1, "1"))
        self.assertTrue(s.click("Write &Seq"))
        self.swipe_cards(1, 2)
        # 0003 is claimed, its frame out; the card is written with the server down.
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == 3))
        self.server.stop()
        s.desk("blank", "swipe")

        self.assertTrue(wait_for(lambda: s.edits()[1] == "0004"), "the run reaches 0004")
        boxes = s.answer_boxes(3000)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertTrue(boxes[0][1].startswith(DATABASE_UNREACHABLE), boxes[0][1])
        self.assertIdle(s)
        self.assertEqual(s.sent_count(b"w"), 3, "no frame for 0004")

        self.assertTrue(s.click("&Read"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"r") == 1))
        s.desk("swipe")
        self.assertTrue(wait_for(lambda: "Read Successfull, Swipe Another" in s.statics()), "the card is read")
        self.assertEqual(s.edits()[1], "0003")
        self.assertTrue(s.click("&Cancel"))
        self.assertIdle(s)

        # Back: the settlement of 0003 that waited went over with the next claim.
        self.server.start()
        self.assertTrue(s.click("Write &Seq"))
        boxes = s.answer_boxes(3000)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertRegex(boxes[0][1], r"^Card No\. 0003 of Site ID 000 was issued on ")
        self.assertIdle(s)
        self.assertTrue(s.set_edit(1, "0004"))
        self.assertTrue(s.click("Write &Seq"))
        self.swipe_cards(4, 2)
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == 6), "the run goes on to 0006")
        self.assertTrue(s.click("&Cancel"))
        self.assertIdle(s)
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)

        self.assertJournal(self.journal(), [("write-seq", "000", n, "", "ok", "") for n in ("0001", "0002", "0003")]
                           + [("read", "000", "0003", "", "ok", "")]
                           + [("write-seq", "000", n, "", "ok", "") for n in ("0004", "0005")])
        self.assertWrittenAsJournaled(s)
        self.assertDatabaseHolds(self.db, [journal_rows(self.journal())])


class ComputerNamedWithSql(unittest.TestCase, JournalCheck, CardDatabaseCheck):
    """A desk whose computer name holds SQL (a quote, a parenthesis, a comment; Wine
    makes the ; of the host name a _): its claim, its settlement and its line carry
    the name as a value, and the tables stay."""

    HOST = "desk');drop--"
    COMPUTER = "DESK')_DROP--"

    def setUp(self):
        # A host name of its own needs a UTS namespace, which a container without
        # CAP_SYS_ADMIN does not give.
        if subprocess.run(["unshare", "--uts", "true"], capture_output=True).returncode != 0:
            self.skipTest("no UTS namespace here (unshare --uts): no computer name of the test's own")
        self.work = tempfile.TemporaryDirectory(prefix="vesk-e2e-")
        self.addCleanup(self.work.cleanup)
        env = wine_environment()
        self.db = SiteDatabase("vesk_e2e_computer_name", env["VESK_CARDDB_PORT"])
        self.addCleanup(self.db.drop)
        computer = ComputerOfItsOwn(env, self.HOST, Path(self.work.name) / "prefix")
        self.addCleanup(computer.stop)
        self.s = VeskSession(ARGS.vesk, ARGS.wintool, ARGS.cardsim, self.work.name, cardsim_args=["--stdin"],
                             env=computer.env)
        self.addCleanup(self.s.stop)

    def test_the_name_is_a_value(self):
        s = self.s
        self.assertEqual(s.computer_and_user()[0], self.COMPUTER)
        self.start_desk(s, self.db)
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertTrue(s.set_edit(1, "7"))
        self.assertTrue(s.click("&Write"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == 1))
        self.assertEqual(self.db.rows("SELECT card, computer, state FROM vesk.vesk_issued"),
                         [("0007", self.COMPUTER, "claimed")])
        s.desk("swipe")
        self.assertTrue(wait_for(lambda: "Write Successfull" in s.statics()))
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)

        self.assertJournal(self.journal(), [("write", "000", "0007", "", "ok", "")])
        self.assertDatabaseHolds(self.db, [journal_rows(self.journal())])
        self.assertEqual(self.db.rows("SELECT computer FROM vesk.vesk_cards UNION ALL "
                                      "SELECT computer FROM vesk.vesk_issued"),
                         [(self.COMPUTER,), (self.COMPUTER,)])


# MSAA states a screen reader reads (whether a control has the focus is left out).
UNAVAILABLE, FOCUSED, FOCUSABLE, PROTECTED = 0x1, 0x4, 0x100000, 0x20000000


class ScreenReader(SessionTest):
    """What a screen reader, a second program, learns of the three windows through
    Windows' accessibility interfaces, and what it reads out as the status changes."""

    CARDSIM_ARGS = ["--stdin"]
    maxDiff = None

    def named(self, caption):
        """(class, name, state) of every window inside, in z-order."""
        return [(cls, name, state & ~FOCUSED) for cls, _, state, name in self.s.accessible(caption)[1:]]

    def test_controls_are_named_the_password_protected_and_the_status_read_out(self):
        s = self.s
        s.reset_settings()  # everything but the card number locked: those are unavailable
        self.assertEqual(s.wine(ARGS.veskpass, "--stdin", input=b"sparrow\n").returncode, 0)
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertEqual(s.answer_boxes(500), [])

        self.assertEqual(s.accessible()[0][3], "Pellucor Ordenix v1.1.0")
        # Buttons by their texts without the "&", groups and options by their
        # captions, a field by the label right before it.
        self.assertEqual(self.named(CAPTION), [
            ("Button", "Write", FOCUSABLE), ("Button", "Read", FOCUSABLE), ("Button", "Write Seq", FOCUSABLE),
            ("Button", "Cancel", UNAVAILABLE),
            ("Button", " Coercivity ", UNAVAILABLE), ("Button", "Low", UNAVAILABLE), ("Button", "High", UNAVAILABLE),
            ("Button", " Card Length ", UNAVAILABLE),
            ("Button", "4 Digit", UNAVAILABLE), ("Button", "6 Digit", UNAVAILABLE), ("Button", "Variable", UNAVAILABLE),
            ("Static", "Site ID", FOCUSABLE), ("Edit", "Site ID", UNAVAILABLE),
            ("Static", "Card No.", FOCUSABLE), ("Edit", "Card No.", FOCUSABLE),
            ("Static", "Expiry (yymmdd)", FOCUSABLE), ("Edit", "Expiry (yymmdd)", UNAVAILABLE),
            ("Static", "", FOCUSABLE),
        ])

        heard = s.listen_to_live_regions()
        self.assertTrue(s.set_edit(1, "0042"))
        self.assertTrue(s.click("&Write"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"w") == 1))
        s.desk("swipe")
        self.assertTrue(wait_for(lambda: len(heard) == 2), heard)
        self.assertTrue(s.click("&Read"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"r") == 1))
        s.desk("swipe")
        self.assertTrue(wait_for(lambda: len(heard) == 4), heard)
        self.assertEqual(heard, [("Static", "Write Mode: Swipe a Card"), ("Static", "Write Successfull"),
                                 ("Static", "Read Mode: Swipe a Card"),
                                 ("Static", "Read Successfull, Swipe Another")])
        self.assertTrue(s.click("&Cancel"))
        self.assertTrue(wait_for(lambda: s.sent_count(b"a") == 2))

        self.assertTrue(s.open_password_gate())
        self.assertEqual(self.named("Password Entry"), [("Edit", "", PROTECTED | FOCUSABLE)])
        s.tool("type", "Password Entry", "0", "sparrow\\r")
        self.assertTrue(s.wait_window(10000, "Setup"))
        # The port box is named by its text here: Wine names only an edit box after
        # its label, where Windows names the combo box "Port" as well.
        self.assertEqual(self.named("Setup"), [
            ("VeskWindow", "", FOCUSABLE),
            ("Button", "Coercivity", FOCUSABLE), ("Button", "Card Length", FOCUSABLE),
            ("Button", "Site ID", FOCUSABLE), ("Button", "Expiry Date", FOCUSABLE),
            ("Static", "Allow Users to Change", FOCUSABLE),
            ("VeskWindow", "", FOCUSABLE),
            ("Button", " Coercivity ", FOCUSABLE), ("Button", "Low", FOCUSABLE), ("Button", "High", FOCUSABLE),
            ("Static", "Port", FOCUSABLE), ("ComboBox", "COM1:", FOCUSABLE), ("Edit", "", FOCUSABLE),
            ("Button", " Card Length ", FOCUSABLE),
            ("Button", "4 Digit", FOCUSABLE), ("Button", "6 Digit", FOCUSABLE), ("Button", "Variable", FOCUSABLE),
            ("Static", "Site ID", FOCUSABLE), ("Edit", "Site ID", FOCUSABLE),
            ("Static", "Default Values", FOCUSABLE),
            ("Button", "Ok", FOCUSABLE), ("Button", "Cancel", FOCUSABLE),
        ])
        self.assertTrue(s.click("&Cancel", "Setup"))
        self.assertTrue(s.wait_gone("Setup"))
        self.assertEqual(s.answer_boxes(300), [])

        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)


class ReaderWriterGoesAway(SessionTest):
    """The simulator hangs up its line after a number of commands: the window returns
    to idle and tells the operator once, instead of waiting for a card for ever."""

    def check_write_ends_with_one_message(self):
        s = self.s
        s.reset_settings()
        s.start_cardsim()
        s.start_program()
        self.assertTrue(s.wait_window(), "main window did not appear")
        self.assertEqual(s.answer_boxes(500), [])
        self.assertTrue(s.set_edit(1, "42"))
        self.assertTrue(s.click("&Write"))
        boxes = [text for _, text in s.answer_boxes(3000)]
        self.assertEqual(boxes, ["The reader/writer on COM1: cannot be reached"])
        self.assertTrue(wait_for(lambda: [c.enabled for c in s.controls() if c.text == "&Write"] == [True]),
                        "the window is idle again")
        self.assertNotIn("Write Mode: Swipe a Card", s.statics())
        self.assertEqual(s.answer_boxes(500), [], "told once")
        self.assertTrue(s.close())
        self.assertEqual(s.wait_exit(), 0)


class LineHungUpWhileAWriteWaits(ReaderWriterGoesAway):
    CARDSIM_ARGS = ["--hangup-after", "6"]  # the five start-up commands, then the write

    def test_write_ends_with_one_message(self):
        self.check_write_ends_with_one_message()


class LineHungUpWhileIdle(ReaderWriterGoesAway):
    CARDSIM_ARGS = ["--hangup-after", "5"]

    def test_write_ends_with_one_message(self):
        self.check_write_ends_with_one_message()


class VeskPassOnAConsole(unittest.TestCase):
    """VeskPass.exe as an administrator runs it in a terminal: it asks twice and shows nothing typed."""

    PROGRAM = "e2e_console_check"

    def setUp(self):
        self.env = wine_environment()
        self.addCleanup(self.delete_key)

    def delete_key(self):
        subprocess.run([WINE64, "reg", "delete", program_key(self.PROGRAM), "/f"],
                       env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_asks_twice_without_echo(self):
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(WINE64, [WINE64, ARGS.veskpass, "--program", self.PROGRAM], self.env)
        screen = bytearray()

        def shown():
            """The text on the terminal: Wine's console draws a blank as a cursor move right."""
            text = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), bytes(screen))
            return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text)

        def read_until(text, timeout=30):
            deadline = time.time() + timeout
            while text not in shown() and time.time() < deadline:
                if select.select([terminal], [], [], 0.1)[0]:
                    try:
                        screen.extend(os.read(terminal, 4096))
                    except OSError:  # the program has ended
                        break
            return shown()

        def type_line(text):
            # Wine's console takes the terminal over (no echo of its own) when it first
            # reads; until then the terminal itself would show what is typed.
            deadline = time.time() + 30
            while termios.tcgetattr(terminal)[3] & termios.ECHO and time.time() < deadline:
                time.sleep(0.01)
            os.write(terminal, text)

        self.assertIn(b"New setup password: ", read_until(b"password: "))
        type_line(b"sparrow\r")
        self.assertIn(b"Type it again: ", read_until(b"again: "))
        type_line(b"sparrow\r")
        final = read_until(b"is stored")
        _, status = os.waitpid(pid, 0)
        os.close(terminal)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, final)
        self.assertIn(b"is stored", final)
        self.assertNotIn(b"SPARROW", final.upper(), "what was typed is not shown")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--wintool", required=True)
    parser.add_argument("--cardsim", required=True)
    parser.add_argument("--veskpass", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
