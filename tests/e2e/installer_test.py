"""The Windows Installer packages: the 64-bit one installed, repaired and removed
silently under Wine, with the fleet properties; the 32-bit one (which this
machine cannot run) checked through its tables."""
import argparse
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from vesk_session import VeskSession, WINE64, program_key

ARGS = None
PROGRAM_KEY = program_key()
# The site's own port is COM3, where the simulator can stand in for its reader/writer.
FLEET = {"SITEID": "123", "COMPORT": "COM3", "COERCIVITY": "1", "CARDLENGTH": "2",
         "ALLOWSITEID": "1", "ALLOWEXPIRY": "0", "ALLOWCOERCIVITY": "1", "ALLOWCARDLENGTH": "0",
         "JOURNALFOLDER": r"C:\Journals",
         "CARDDATABASE": "Driver={ODBC Driver 18 for SQL Server};Server=db1;Database=Cards;Trusted_Connection=yes"}
# What the program then finds: (section, value name) -> (registry type, data as reg shows it)
STORED = {("Default", "SiteId"): ("REG_SZ", "123"), ("Default", "ComPort"): ("REG_SZ", "COM3"),
          ("Default", "Coercivity"): ("REG_DWORD", "0x1"), ("Default", "CardLength"): ("REG_DWORD", "0x2"),
          ("Allow", "SiteID"): ("REG_DWORD", "0x1"), ("Allow", "ExpiryDate"): ("REG_DWORD", "0x0"),
          ("Allow", "Coercivity"): ("REG_DWORD", "0x1"), ("Allow", "CardLength"): ("REG_DWORD", "0x0"),
          ("Default", "JournalFolder"): ("REG_SZ", r"C:\Journals"),
          ("Default", "CardDatabase"): ("REG_SZ", FLEET["CARDDATABASE"])}
# What the program itself stores on a first start.
DEFAULTS = {("Default", "SiteId"): ("REG_SZ", "000"), ("Default", "ComPort"): ("REG_SZ", "COM1:"),
            ("Default", "Coercivity"): ("REG_DWORD", "0x0"), ("Default", "CardLength"): ("REG_DWORD", "0x0"),
            ("Allow", "SiteID"): ("REG_DWORD", "0x0"), ("Allow", "ExpiryDate"): ("REG_DWORD", "0x0"),
            ("Allow", "Coercivity"): ("REG_DWORD", "0x0"), ("Allow", "CardLength"): ("REG_DWORD", "0x0")}


def remove(path):
    """A link, a folder with what it holds, or nothing."""
    if path.is_symlink():
        path.unlink()
    elif path.exists():
        shutil.rmtree(path)


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Package(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vesk-msi-")
        self.addCleanup(self.work.cleanup)
        self.s = VeskSession(ARGS.vesk, ARGS.wintool, ARGS.cardsim, self.work.name)
        self.addCleanup(self.s.stop)
        self.drive_c = Path(self.s.env["WINEPREFIX"]) / "drive_c"
        self.install_dir = self.drive_c / "Program Files" / "Pellucor Ordenix"
        self.msiexec("/x")  # a run that died half-way left nothing behind
        self.s.reset_settings()
        self.addCleanup(self.s.reset_settings)
        self.addCleanup(self.msiexec, "/x")

    def msiexec(self, action, **properties):
        log = Path(self.work.name) / "msiexec.log"
        args = ["msiexec", action, windows_path(ARGS.msi), "/qn", "/l*v", windows_path(log)]
        args += [f"{name}={value}" for name, value in properties.items()]
        code = self.s.wine(*args, timeout=120).returncode
        data = log.read_bytes() if log.exists() else b""
        return code, data.decode("utf-16" if data.startswith(b"\xff\xfe") else "latin-1", errors="replace")

    def stored(self):
        """Every value under the program's key: (section, name) -> (type, data)."""
        out = self.s.reg("query", PROGRAM_KEY, "/s").stdout.decode("latin-1")
        values, section = {}, None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                section = line.rsplit("\\", 1)[-1]
            elif line.startswith("    ") and section:
                parts = line.split(None, 2)
                values[(section, parts[0])] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def shortcuts(self):
        return list(self.drive_c.rglob("Pellucor Ordenix.lnk"))

    def uninstall_entry(self):
        out = self.s.reg("query", r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                         "/s").stdout.decode("latin-1")
        for block in out.split("\r\n\r\n"):
            if "Pellucor Ordenix" in block:
                return block
        return ""

    def test_install_repair_and_remove_with_the_site_defaults(self):
        code, log = self.msiexec("/i", **FLEET)
        self.assertEqual(code, 0, log[-3000:])
        self.assertTrue((self.install_dir / "Vesk.exe").is_file())
        # The console program starts from where it was installed and tells its exit codes.
        card_help = self.s.wine(str(self.install_dir / "VeskCard.exe"), "--help")
        self.assertEqual(card_help.returncode, 0, card_help.stderr)
        self.assertIn(b"Exit codes:", card_help.stdout)
        self.assertEqual(len(self.shortcuts()), 1)
        self.assertEqual(self.stored(), STORED)
        entry = self.uninstall_entry()
        for expected in ("DisplayName    REG_SZ    Pellucor Ordenix", "DisplayVersion    REG_SZ    1.1.0",
                         "Publisher    REG_SZ    Zelvantrik"):
            self.assertIn(expected, entry)

        # Made with their rights, the default one and the given one; Wine keeps no rights
        # on files, so the rights that the action sets are checked by the journal_folder_rights_test.
        self.assertTrue((self.drive_c / "ProgramData" / "Zelvantrik" / "Vesk").is_dir())
        self.assertTrue((self.drive_c / "Journals").is_dir())

        self.start_installed_program_with_the_site_defaults()

        # A repair and a second install without properties keep the site's settings.
        code, log = self.msiexec("/i", REINSTALL="ALL", REINSTALLMODE="vomus")
        self.assertEqual(code, 0, log[-3000:])
        code, log = self.msiexec("/i")
        self.assertEqual(code, 0, log[-3000:])
        self.assertEqual(self.stored(), STORED)

        # The administrator's tool comes along and sets the password where it is installed.
        set_password = self.s.wine(str(self.install_dir / "VeskPass.exe"), "--stdin", input=b"sparrow\n")
        self.assertEqual(set_password.returncode, 0, set_password.stderr)

        # Removal takes the files and the shortcut, and leaves the settings and the password.
        code, log = self.msiexec("/x")
        self.assertEqual(code, 0, log[-3000:])
        self.assertFalse(self.install_dir.exists())
        self.assertEqual(self.shortcuts(), [])
        self.assertEqual(self.uninstall_entry(), "")
        stored = self.stored()
        self.assertEqual({name for section, name in stored if section == "Password"}, {"Iterations", "Salt", "Hash"})
        self.assertEqual({key: value for key, value in stored.items() if key[0] != "Password"}, STORED)

    def start_installed_program_with_the_site_defaults(self, while_open=lambda: None):
        """The installed program on the site's port, with its settings and no message;
        while_open runs before it is closed."""
        self.s.vesk = str(self.install_dir / "Vesk.exe")
        self.s.start_cardsim("COM3")
        self.s.start_program()
        self.assertTrue(self.s.wait_window(), "the installed program did not start")
        self.assertEqual(self.s.answer_boxes(500), [])
        texts = {c.text: c for c in self.s.controls()}
        self.assertIn("123", texts)
        self.assertTrue(texts["High"].checked)
        sent = self.s.bytes_from_program()
        self.assertTrue(sent.startswith(b"\x1ba\x1be"), "the abandon and the handshake went to the site's port")
        self.assertTrue(sent.endswith(b"\x1bx"), "the stored High coercivity was sent")
        while_open()
        self.assertTrue(self.s.close())
        self.assertEqual(self.s.wait_exit(), 0)
        self.s.stop()

    def test_an_operator_without_rights_on_the_keys_works_with_the_site_defaults(self):
        code, log = self.msiexec("/i", **FLEET)
        self.assertEqual(code, 0, log[-3000:])
        for section in ("Default", "Allow"):
            key = PROGRAM_KEY.split("\\", 1)[1] + "\\" + section
            self.assertEqual(self.s.tool("deny-write", key).returncode, 0)
        self.s.cardsim_args = ["--auto-swipe", "20"]
        self.start_installed_program_with_the_site_defaults(self.hand_jobs_to_the_installed_window)
        self.assertEqual(self.stored(), STORED)

    def hand_jobs_to_the_installed_window(self):
        """The installed console program's jobs, taken by the installed window under the
        site's locks. The site's card database is not there: no card is written."""
        veskcard = str(self.install_dir / "VeskCard.exe")
        unreachable = self.s.wine(veskcard, "write", "55", "--site", "456")
        self.assertEqual(unreachable.returncode, 5, unreachable.stderr)
        self.assertIn(b"Write Mode: Swipe a Card", unreachable.stderr, "the window took the job")
        self.assertIn(b"The card database cannot be reached", unreachable.stderr)
        boxes = self.s.answer_boxes(500)
        self.assertEqual(len(boxes), 1, boxes)
        self.assertIn("The card database cannot be reached", boxes[0][1])
        refused = self.s.wine(veskcard, "write", "56", "--expiry", "301231")
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn(b"Allow\\ExpiryDate is 0", refused.stderr)
        self.assertEqual(self.s.written_cards(), [])

    def test_an_install_without_properties_creates_every_missing_setting_and_changes_none(self):
        code, log = self.msiexec("/i")
        self.assertEqual(code, 0, log[-3000:])
        self.assertEqual(self.stored(), DEFAULTS, "a clean desk gets the program's defaults")

        # A desk with some settings of its own: kept as they are, whatever they hold.
        self.msiexec("/x")
        self.s.reset_settings()
        own = {("Default", "SiteId"): ("REG_SZ", "456"), ("Allow", "SiteID"): ("REG_SZ", "1")}
        for (section, name), (kind, data) in own.items():
            added = self.s.reg("add", PROGRAM_KEY + "\\" + section, "/v", name, "/t", kind, "/d", data, "/f")
            self.assertEqual(added.returncode, 0, added.stdout)
        code, log = self.msiexec("/i", COMPORT="com12", JOURNALFOLDER=r"\\server\journals")
        self.assertEqual(code, 0, log[-3000:])
        self.assertEqual(self.stored(), {**DEFAULTS, **own, ("Default", "ComPort"): ("REG_SZ", "com12"),
                                         ("Default", "JournalFolder"): ("REG_SZ", r"\\server\journals")})

    def test_a_link_or_a_system_folder_on_the_journal_folders_path_fails_the_install_and_writes_nothing(self):
        """A user may prepare a link where the system's action makes a folder and sets
        its rights: the install is refused, and the folder linked to is not touched.
        Wine shows a link of the prefix's own file system as a reparse point."""
        program_data = self.drive_c / "ProgramData"
        links = [(program_data / "Zelvantrik", r"C:\ProgramData\Zelvantrik"),
                 (program_data / "Zelvantrik" / "Vesk", r"C:\ProgramData\Zelvantrik\Vesk"),
                 (self.drive_c / "Journals", r"C:\Journals")]
        elsewhere = self.drive_c / "elsewhere"
        for link, name in links:
            with self.subTest(link=name):
                remove(link)
                elsewhere.mkdir()
                link.parent.mkdir(parents=True, exist_ok=True)
                link.symlink_to(elsewhere, target_is_directory=True)
                try:
                    code, log = self.msiexec("/i", **FLEET)
                    self.assertEqual(code, 1603 % 256, log[-3000:])
                    self.assertIn(f"Refused the folder {name}: it is a link (a junction or a symbolic link) to "
                                  "another place. Remove it and install again.", log)
                    self.assertEqual(list(elsewhere.iterdir()), [])
                    self.assertFalse(self.install_dir.exists())
                    self.assertEqual(self.stored(), {})
                finally:
                    link.unlink()
                    remove(elsewhere)

        with self.subTest("the Windows folder"):
            code, log = self.msiexec("/i", **{**FLEET, "JOURNALFOLDER": r"C:\Windows\Journals"})
            self.assertEqual(code, 1603 % 256, log[-3000:])
            self.assertRegex(log, r"Refused the folder C:\\Windows: it is the system's folder C:\\windows, "
                                  "and nothing is made in it.")
            self.assertFalse((self.drive_c / "windows" / "Journals").exists())
            self.assertEqual(self.stored(), {})

    def hold_folder(self, folder, how):
        """Another program with the folder open until its input is closed."""
        holder = subprocess.Popen([WINE64, self.s.wintool, "hold-folder", folder, how], env=self.s.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.s.listeners.append(holder)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline().strip(), b"held", "the folder is held")
        return holder

    def test_another_programs_handle_on_the_makers_folder_fails_the_install_only_where_it_may_move_it(self):
        """A prompt in %ProgramData%\\Zelvantrik shares no deletion: the action, which
        keeps anyone from moving the folder while it makes the next one in it, asks no
        deletion either and installs. A program that may rename the folder stops it."""
        code, log = self.msiexec("/i", **FLEET)
        self.assertEqual(code, 0, log[-3000:])
        folder = r"C:\ProgramData\Zelvantrik"
        prompt = self.hold_folder(folder, "list")
        code, log = self.msiexec("/i", **FLEET)
        self.assertEqual(code, 0, log[-3000:])
        prompt.stdin.close()
        self.assertEqual(prompt.wait(timeout=60), 0)

        self.hold_folder(folder, "delete")
        code, log = self.msiexec("/i", **FLEET)
        self.assertEqual(code, 1603 % 256, log[-3000:])
        self.assertIn(f"Cannot open the folder {folder}: ", log)

    def test_a_bad_property_fails_the_install_and_writes_nothing(self):
        cases = [("SITEID", "12", "SITEID must be 3 digits"), ("SITEID", "12a", "SITEID must be 3 digits"),
                 ("COMPORT", "COM123:", "COMPORT must name a port: COM1 to COM99, or COM1: to COM9:"),
                 ("COMPORT", "LPT1", "COMPORT must name a port"), ("COMPORT", "COM0", "COMPORT must name a port"),
                 ("COMPORT", "COM07", "COMPORT must name a port"), ("COMPORT", "COM1:x", "COMPORT must name a port"),
                 ("COMPORT", "COM", "COMPORT must name a port"),
                 ("COERCIVITY", "2", "COERCIVITY must be 0 (Low) or 1 (High)"),
                 ("CARDLENGTH", "3", "CARDLENGTH must be 0 (4 Digit), 1 (6 Digit) or 2 (Variable)"),
                 ("ALLOWEXPIRY", "yes", "ALLOWEXPIRY must be 0 (locked) or 1")]
        folder = "JOURNALFOLDER must be a local folder (C:\\Journals) or a share (\\\\server\\share\\folder)"
        cases += [("JOURNALFOLDER", value, folder) for value in (
            "Journals", r"C:Journals", r"\\server", r"\\\share", r"C:\Jour*nals", r"D:\cards?", r"\\server\share\a|b",
            r"C:\a:b", r"\\.\pipe\journals", r"\\?\C:\Journals")]
        database = "CARDDATABASE must be an ODBC connection string that names its driver"
        cases += [("CARDDATABASE", value, database) for value in (
            "Server=db1;Database=Cards", "NoDriver={x}", "Driver={x};" + "a" * 1024, "Driver={x};\tServer=db1")]
        for name, value, message in cases:
            with self.subTest(f"{name}={value}"):
                code, log = self.msiexec("/i", **{**FLEET, name: value})
                self.assertEqual(code, 1603 % 256, "Wine's msiexec exits with the error code modulo 256")
                self.assertIn(message, log)
                self.assertFalse(self.install_dir.exists())
                self.assertEqual(self.stored(), {})


def table(msi, name):
    out = subprocess.run(["msiinfo", "export", msi, name], check=True, capture_output=True).stdout.decode("latin-1")
    return [line.split("\t") for line in out.splitlines()[3:] if line]


class Tables(unittest.TestCase):
    """What both packages ask of Windows Installer; the 32-bit one only a 32-bit
    or WOW64 Windows can run."""

    def test_settings_are_written_by_the_deferred_action_alone(self):
        for msi in (ARGS.msi, ARGS.msi32):
            with self.subTest(msi):
                self.assertEqual([row for row in table(msi, "Registry") if "Zelvantrik\\Vesk" in row[2]], [],
                                 "no component writes a setting: a repair would rewrite it from empty properties")
                actions = {row[0]: row for row in table(msi, "CustomAction")}
                # 1 DLL in the Binary table + 1024 deferred + 2048 in the system's context
                self.assertEqual(int(actions["WriteFleetSettings"][1]), 1 + 1024 + 2048)
                self.assertEqual(int(actions["CheckFleetProperties"][1]) & 1024, 0, "checked before anything runs")
                sequence = {row[0]: (row[1], int(row[2])) for row in table(msi, "InstallExecuteSequence")}
                self.assertLess(sequence["CheckFleetProperties"][1], sequence["InstallInitialize"][1])
                self.assertLess(sequence["InstallInitialize"][1], sequence["WriteFleetSettings"][1])
                self.assertLess(sequence["WriteFleetSettings"][1], sequence["InstallFinalize"][1])
                for action in ("CheckFleetProperties", "WriteFleetSettings"):
                    self.assertEqual(sequence[action][0], "NOT REMOVE", "install, repair and upgrade; never removal")
                # An administrator's install passes every public property on; a user's managed
                # repair may pass on only these, and none of them may reach the system's action.
                secure = dict((row[0], row[1]) for row in table(msi, "Property"))["SecureCustomProperties"]
                self.assertEqual(set(FLEET) & set(secure.split(";")), set())

    def test_32_bit_package(self):
        summary = subprocess.run(["msiinfo", "suminfo", ARGS.msi32], check=True,
                                 capture_output=True).stdout.decode("latin-1")
        self.assertIn("Intel;1033", summary)
        for row in table(ARGS.msi32, "Component"):
            self.assertFalse(int(row[3]) & 256, f"{row[0]} is a 32-bit component")
        directories = {row[0]: row for row in table(ARGS.msi32, "Directory")}
        self.assertIn("ProgramFilesFolder", directories)
        self.assertEqual({row[2] for row in table(ARGS.msi32, "File")}, {"Vesk.exe", "VeskCard.exe", "VeskPass.exe"})
        self.assertIn("FleetChecks", {row[0] for row in table(ARGS.msi32, "Binary")})
        # Add/Remove Programs shows the program's icon.
        self.assertIn(["ARPPRODUCTICON", "Vesk.ico"], table(ARGS.msi32, "Property"))
        self.assertIn("Vesk.ico", {row[0] for row in table(ARGS.msi32, "Icon")})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--msi", "--msi32", "--vesk", "--wintool", "--cardsim"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
