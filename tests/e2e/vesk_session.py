"""Runs the real Vesk.exe under the build tree's Wine session against cardsim,
and drives it from outside with wintool."""
import argparse
import csv
import getpass
import io
import os
import re
import shlex
import shutil
import subprocess
import threading
import time
from pathlib import Path

CAPTION = "Pellucor Ordenix v1.1.0"
WINE64 = "/usr/lib/wine/wine64"
WINESERVER64 = "/usr/lib/wine/wineserver64"
# How often a question to a Windows program is put before the test gives up on it.
ATTEMPTS = 5
# cmd's echo of %COMPUTERNAME%;%USERDOMAIN%\%USERNAME% (a variable it does not know stays as typed).
COMPUTER_AND_USER = re.compile(r"([^;%\\\r\n]+);([^;%\\\r\n]+\\[^;%\\\r\n]+)")


def wine_environment():
    """The environment of the Wine session that scripts/wine-session started."""
    here = Path.cwd()
    for d in [here, *here.parents]:
        env_file = d / "wine.env"
        if env_file.is_file():
            env = dict(os.environ)
            for line in env_file.read_text().splitlines():
                m = re.match(r"export (\w+)=(.*)", line)
                if m:
                    env[m.group(1)] = shlex.split(m.group(2))[0] if m.group(2) else ""
            return env
    raise RuntimeError("no Wine session: run scripts/wine-session start BUILD_DIR")


def run_windows(env, args, timeout=60, input=None):
    """Runs a Windows program in the session; how it ended (exit code, output, errors)."""
    stdin = None if input is not None else subprocess.DEVNULL
    return subprocess.run([WINE64, *args], env=env, stdin=stdin, input=input, capture_output=True, timeout=timeout)


def succeeded_with_output(run):
    return run.returncode == 0 and run.stdout.strip()


def ask_windows(env, args, answered=succeeded_with_output, timeout=60):
    """Runs a Windows program whose answer the test needs; how it ended. Under load
    a program that Wine started has ended without a word: a run that does not
    answer is put again, and one that never does ends the test with what it gave."""
    for _ in range(ATTEMPTS):
        run = run_windows(env, args, timeout=timeout)
        if answered(run):
            return run
    raise RuntimeError(f"no answer from {' '.join(map(str, args))} in {ATTEMPTS} runs; the last ended with "
                       f"exit code {run.returncode}, output {run.stdout[:200]!r}, errors {run.stderr[:200]!r}")


_computers_and_users = {}


def computer_and_user_of(env):
    """(computer, DOMAIN\\user) as Windows tells the programs of the session's prefix;
    asked once per prefix."""
    prefix = env["WINEPREFIX"]
    if prefix not in _computers_and_users:
        def told(run):
            return COMPUTER_AND_USER.fullmatch(run.stdout.decode().strip())

        run = ask_windows(env, ["cmd", "/c", "echo", "%COMPUTERNAME%;%USERDOMAIN%\\%USERNAME%"],
                          answered=lambda run: run.returncode == 0 and told(run))
        _computers_and_users[prefix] = told(run).groups()
    return _computers_and_users[prefix]


# A write frame of track 2 (site ID and card number), from its ESC w.
WRITE_FRAME = re.compile(rb"\x1bw\x1bs\x1b\x02([0-9]+)\?\x1c")


class ComputerOfItsOwn:
    """A second Windows computer in the session, named after a host name of the test's
    choice: a prefix of its own that shares the session's drive C: and ports, its
    registry a copy of the session's. Wine names the computer after the host when the
    first program of a prefix starts, so that program starts in a namespace of its own
    where the host has the name; the session's programs keep theirs."""

    def __init__(self, env, host_name, folder):
        session, prefix = Path(env["WINEPREFIX"]), Path(folder)
        prefix.mkdir()
        for name in (".update-timestamp", "system.reg", "user.reg", "userdef.reg"):
            shutil.copy2(session / name, prefix / name)
        shutil.copytree(session / "dosdevices", prefix / "dosdevices", symlinks=True)
        (prefix / "dosdevices" / "c:").unlink()
        (prefix / "dosdevices" / "c:").symlink_to(session / "drive_c")
        (prefix / "drive_c").symlink_to(session / "drive_c")
        self.env = dict(env, WINEPREFIX=str(prefix))
        # The server and the programs it starts stay: their output goes to a file, not
        # to a pipe that would stay open with them.
        log = prefix / "start.log"
        with open(log, "w") as output:
            started = subprocess.run(
                ["unshare", "--uts", "sh", "-c",
                 'printf %s "$1" >/proc/sys/kernel/hostname && "$2" -p && "$3" cmd /c exit',
                 "sh", host_name, WINESERVER64, WINE64],
                env=self.env, stdin=subprocess.DEVNULL, stdout=output, stderr=output, timeout=120)
        if started.returncode != 0:
            self.stop()
            raise RuntimeError(f"the computer did not start: {log.read_text()[-300:]!r}")

    def stop(self):
        subprocess.run([WINESERVER64, "-k"], env=self.env, capture_output=True, timeout=60)


class Control:
    def __init__(self, line):
        cls, ident, enabled, checked, text = line.split("|", 4)
        self.cls = cls
        self.id = int(ident)
        self.enabled = enabled == "1"
        self.checked = checked == "1"
        self.text = bytes.fromhex(text).decode("latin-1")

    def __repr__(self):
        return f"{self.cls}({self.text!r}, enabled={self.enabled}, checked={self.checked})"


def program_key(name="Vesk"):
    """The registry key of the program that runs as name.exe: its settings and its setup password."""
    return rf"HKLM\SOFTWARE\Zelvantrik\{name}"


class VeskSession:
    def __init__(self, vesk, wintool, cardsim, workdir, cardsim_args=(), env=None):
        """vesk: Vesk.exe, or a copy by another name (a second desk on the same computer:
        the settings, folders and message boxes go by the program's name). env: the
        Wine environment of another computer than the session's."""
        self.vesk, self.wintool, self.cardsim = vesk, wintool, cardsim
        self.name = Path(vesk).stem
        self.program_key = program_key(self.name)
        # Its main window, and not another desk's of the same caption.
        self.main = f"{CAPTION}@{Path(vesk).name}"
        self.env = env or wine_environment()
        self.workdir = Path(workdir)
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.cardsim_log = self.workdir / "cardsim.log"
        self.cardsim_args = list(cardsim_args)
        self.sim = None
        self.program = None
        self.through_cmd = False
        self.listeners = []

    # --- set-up and tear-down -------------------------------------------
    def reset_settings(self):
        self.reg("delete", self.program_key, "/f")
        # Seen to be done: a reg that Wine let go before it ended would delete later,
        # under a program that has started by then.
        if not wait_for(lambda: self.reg("query", self.program_key).returncode != 0):
            raise RuntimeError(f"{self.program_key} is still there")

    def set_default(self, name, text):
        """A REG_SZ value of the Default settings."""
        key = self.program_key + r"\Default"
        added = self.reg("add", key, "/v", name, "/t", "REG_SZ", "/d", text, "/f")
        if added.returncode != 0:
            raise RuntimeError(f"{name} not set: {added.stdout!r}")
        # Seen to be there, for the same reason as in reset_settings.
        if not wait_for(lambda: text.encode("latin-1") in self.reg("query", key, "/v", name).stdout):
            raise RuntimeError(f"{name} not set")

    def start_cardsim(self, port="COM1"):
        """cardsim as the reader/writer on port (COM1 or COM3)."""
        link = Path(self.env["VESK_PORTS_DIR"]) / port.lower()
        if self.cardsim_log.exists():
            self.cardsim_log.unlink()
        self.sim = subprocess.Popen(
            [self.cardsim, "--link", str(link), "--log", str(self.cardsim_log), *self.cardsim_args],
            stdin=subprocess.PIPE if "--stdin" in self.cardsim_args else subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=open(self.workdir / "cardsim.stderr", "w"))
        deadline = time.time() + 10
        while not link.exists():
            if time.time() > deadline or self.sim.poll() is not None:
                raise RuntimeError("cardsim did not make its link")
            time.sleep(0.05)

    def start_program(self, **environment):
        """Starts Vesk.exe; environment: variables that a user sets in a command prompt
        before starting it from there (Wine sets the system's folders anew for a
        program that Linux starts, not for one that a Windows program starts)."""
        command = [WINE64, str(self.vesk)]
        if environment:
            sets = "".join(f"set {name}={value}&& " for name, value in environment.items())
            command = [WINE64, "cmd", "/c", sets + windows_path(self.vesk)]
            self.through_cmd = True
        self.program = subprocess.Popen(
            command, env=self.env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=open(self.workdir / "vesk.stderr", "w"))

    def stop(self):
        for listener in self.listeners:
            if listener.poll() is None:
                listener.kill()
                listener.wait()
        if self.program and self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        if self.through_cmd:
            # Killing cmd leaves the program it started: a test that broke off closes its window.
            self.close()
            self.wait_gone(self.main)
        if self.sim and self.sim.stdin:
            self.sim.stdin.close()
        if self.sim and self.sim.poll() is None:
            self.sim.terminate()
            self.sim.wait(timeout=10)

    # --- the card journal ---------------------------------------------------
    def drive_c(self):
        return Path(self.env["WINEPREFIX"]) / "drive_c"

    def default_journal_folder(self):
        return self.drive_c() / "ProgramData" / "Zelvantrik" / self.name

    def computer_and_user(self):
        """(computer, DOMAIN\\user) as the program finds them."""
        return computer_and_user_of(self.env)

    def journal_name(self):
        return f"cards-{self.computer_and_user()[0]}.csv"

    def journal(self):
        """The card journal in its default folder."""
        return self.default_journal_folder() / self.journal_name()

    def pending_file(self):
        return (self.drive_c() / "users" / getpass.getuser() / "AppData" / "Local" / "Zelvantrik" / self.name
                / "cards-pending.csv")

    def reset_journal(self):
        """No journal in the default folder, no pending file."""
        for path in (self.default_journal_folder() / self.journal_name(), self.pending_file()):
            if path.exists():
                path.unlink()

    def set_journal_folder(self, folder):
        self.set_default("JournalFolder", folder)

    # --- driving the program ---------------------------------------------
    def wine(self, *args, timeout=60, input=None):
        return run_windows(self.env, args, timeout=timeout, input=input)

    def ask(self, *args, answered=succeeded_with_output, timeout=60):
        return ask_windows(self.env, args, answered=answered, timeout=timeout)

    def reg(self, *args):
        """reg says what came of every command (its exit code tells which), if only an
        empty line for an empty key, so a run that says nothing did not run."""
        return self.ask("reg", *args, answered=lambda run: run.stdout)

    def tool(self, *args, timeout=60):
        return self.wine(self.wintool, *args, timeout=timeout)

    def wait_window(self, timeout_ms=60000, caption=None):
        return self.tool("wait-window", caption or self.main, str(timeout_ms)).returncode == 0

    def wait_gone(self, caption, timeout=10):
        """Waits until no window with this caption is shown."""
        deadline = time.time() + timeout
        while self.tool("controls", caption).returncode == 0:
            if time.time() > deadline:
                return False
            time.sleep(0.05)
        return True

    def open_password_gate(self):
        """The main window's "&Setup" command; True when the password window shows and is
        active: its activation empties the entry, so what is typed before it would be lost."""
        return (self.tool("menu", self.main, "s").returncode == 0 and self.wait_window(10000, "Password Entry")
                and self.tool("wait-active", "Password Entry", "10000").returncode == 0)

    def controls(self, caption=None):
        """The controls of a window that is shown."""
        out = self.ask(self.wintool, "controls", caption or self.main).stdout.decode("latin-1")
        return [Control(line) for line in out.splitlines() if line]

    def answer_boxes(self, timeout_ms):
        """Presses OK on every message box that the program shows within the time;
        returns (caption, text)s."""
        out = self.tool("boxes", str(timeout_ms), Path(self.vesk).name).stdout.decode("latin-1")
        boxes = []
        for line in out.splitlines():
            caption, text = line.rsplit("|", 1)
            boxes.append((caption, bytes.fromhex(text).decode("latin-1")))
        return boxes

    def click(self, text, caption=None):
        return self.tool("click", caption or self.main, text).returncode == 0

    def set_edit(self, index, text, caption=None):
        """Sets the text of the index-th edit box (0 site ID, 1 card number, 2 expiry)."""
        return self.tool("set-text", caption or self.main, str(index), text).returncode == 0

    def edits(self, caption=None):
        return [c.text for c in self.controls(caption) if c.cls == "Edit"]

    def statics(self, caption=None):
        return [c.text for c in self.controls(caption) if c.cls == "Static"]

    def accessible(self, caption=None):
        """What a screen reader learns of the window and each window inside it, in
        z-order: (class, role, state, name)."""
        out = self.ask(self.wintool, "accessible", caption or self.main)
        told = []
        for line in out.stdout.decode("latin-1").splitlines():
            cls, role, state, name = line.split("|")
            told.append((cls, int(role), int(state, 16), bytes.fromhex(name).decode("latin-1")))
        return told

    def listen_to_live_regions(self, timeout_ms=60000, caption=None):
        """Starts listening, as a screen reader does, to the program's live regions;
        returns a list that fills with the name of each one that changes."""
        listener = subprocess.Popen([WINE64, self.wintool, "live", caption or self.main, str(timeout_ms)], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.listeners.append(listener)
        if listener.stdout.readline().strip() != b"listening":
            raise RuntimeError("the live-region listener did not start")
        heard = []

        def collect():
            for line in listener.stdout:
                cls, name = line.decode("latin-1").strip().split("|")
                heard.append((cls, bytes.fromhex(name).decode("latin-1")))

        threading.Thread(target=collect, daemon=True).start()
        return heard

    def close(self, caption=None):
        return self.tool("close", caption or self.main).returncode == 0

    def wait_exit(self, timeout=30):
        return self.program.wait(timeout=timeout)

    def port_opens(self, name):
        return self.tool("open-port", name).returncode == 0

    # --- the simulator's desk (cardsim started with --stdin) ------------------
    def desk(self, *commands):
        """Terminal commands to cardsim: swipe, blank, pick N..."""
        self.sim.stdin.write("".join(c + "\n" for c in commands).encode())
        self.sim.stdin.flush()

    # --- what the device saw ----------------------------------------------
    def line_settings(self):
        """The tty behind COM1 as stty shows it (speed, character size, parity...)."""
        link = Path(self.env["VESK_PORTS_DIR"]) / "com1"
        return subprocess.run(["stty", "-F", str(link), "-a"], capture_output=True, text=True, check=True).stdout

    def bytes_from_program(self):
        """Every byte the program sent, in order, from cardsim's log ('<-' lines)."""
        data = bytearray()
        for line in self.cardsim_log.read_text().splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[1] == "<-":
                data += bytes(int(b, 16) for b in parts[2:])
        return bytes(data)

    def sent_count(self, command):
        """How often the program sent ESC + command."""
        return self.bytes_from_program().count(b"\x1b" + command)

    def written_cards(self):
        """(site, card number) of each card written, in order: the write frame that waited
        when a card was swiped (a swipe while a read waits, or nothing, writes nothing)."""
        sent, written = bytearray(), []
        for line in self.cardsim_log.read_text().splitlines():
            parts = line.split(maxsplit=2)
            if len(parts) == 3 and parts[1] == "<-":
                sent += bytes.fromhex(parts[2])
            elif len(parts) == 3 and parts[1] == "--" and "swipe" in parts[2] and "nothing waits" not in parts[2]:
                waiting = max(sent.rfind(b"\x1b" + c) for c in (b"w", b"r", b"m"))
                frame = WRITE_FRAME.match(sent, waiting)
                if frame:
                    written.append((frame.group(1)[:3].decode(), frame.group(1)[3:].decode()))
        return written


def windows_path(path):
    """A Linux path as Windows programs under Wine name it (drive Z: is the root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def journal_rows(path):
    """The journal's rows as a spreadsheet or an importer reads them: UTF-8 after
    its byte order mark, the header naming the columns. None when there is none."""
    if not Path(path).exists():
        return None
    with open(path, newline="", encoding="utf-8-sig") as f:
        return list(csv.DictReader(f))


def pending_rows(path):
    """The records waiting in the pending file (no header there)."""
    if not Path(path).exists():
        return []
    return list(csv.reader(io.StringIO(Path(path).read_text(encoding="utf-8"), newline="")))


def test_arguments(*options):
    """The test program's required options (ARGS), and the rest of its command line, for unittest."""
    parser = argparse.ArgumentParser()
    for option in options:
        parser.add_argument(option, required=True)
    return parser.parse_known_args()


def wait_for(condition, timeout=30, interval=0.1):
    """Polls condition until it holds; returns its last value."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value or time.time() > deadline:
            return value
        time.sleep(interval)
