"""The documents' screenshots: the main window after a card was written, the
password window with a password half typed, and the Setup window. Run by
scripts/screenshots inside the build tree's Wine session."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from vesk_session import CAPTION, VeskSession  # noqa: E402

PASSWORD = "KEYCODE"


def capture(session, caption, path):
    """A screenshot of the shown window with this caption, frame included."""
    info = subprocess.run(["xwininfo", "-display", session.env["DISPLAY"], "-name", caption],
                          capture_output=True, text=True, check=True).stdout
    window = next(line.split()[3] for line in info.splitlines() if "Window id:" in line)
    time.sleep(0.5)  # let it finish painting
    subprocess.run(["import", "-display", session.env["DISPLAY"], "-window", window, str(path)], check=True)
    print(f"screenshots: {path}")


def wait_for(condition, timeout=20):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise RuntimeError("the window did not get there")
        time.sleep(0.1)


def main():
    p = argparse.ArgumentParser()
    for option in ("--vesk", "--veskpass", "--wintool", "--cardsim", "--out"):
        p.add_argument(option, required=True)
    a = p.parse_args()
    out = Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vesk-shots-") as work:
        s = VeskSession(a.vesk, a.wintool, a.cardsim, work, cardsim_args=["--auto-swipe", "300"])
        try:
            s.reset_settings()
            s.wine(a.veskpass, "--stdin", input=(PASSWORD + "\n").encode())
            s.start_cardsim()
            s.start_program()
            if not s.wait_window():
                raise RuntimeError("the main window did not appear")
            s.tool("set-text", CAPTION, "1", "0042")
            s.tool("set-text", CAPTION, "2", "271231")
            s.tool("click", CAPTION, "&Write")
            wait_for(lambda: "Write Successfull" in [c.text for c in s.controls()])
            capture(s, CAPTION, out / "main.png")

            if not s.open_password_gate():
                raise RuntimeError("the password window did not appear")
            s.tool("type", "Password Entry", "0", PASSWORD[:4])
            capture(s, "Password Entry", out / "password.png")
            s.tool("type", "Password Entry", "0", PASSWORD[4:] + "\\r")
            if not s.wait_window(10000, "Setup"):
                raise RuntimeError("Setup did not open")
            capture(s, "Setup", out / "setup.png")
            s.close()
            s.wait_exit()
        finally:
            s.stop()
            s.reset_settings()


if __name__ == "__main__":
    main()
