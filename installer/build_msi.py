#!/usr/bin/env python3
"""Builds one Windows Installer package: stages stripped copies of the programs
(their symbols kept beside the package for crash analysis) and runs wixl.
With --sign, the staged programs and library are signed before they are packed,
and the package last of all (a signature covers the whole file).
Arguments may come from a file: @FILE, one argument a line."""
import argparse
import shutil
import subprocess
import tempfile
from pathlib import Path

def stage_program(program, stage, symbols, objcopy, strip):
    """A stripped copy in stage; the debug information in symbols, linked from the copy."""
    debug = symbols / (program.name + ".debug")
    subprocess.run([objcopy, "--only-keep-debug", program, debug], check=True)
    staged = stage / program.name
    subprocess.run([strip, "--strip-all", "-o", staged, program], check=True)
    subprocess.run([objcopy, f"--add-gnu-debuglink={debug}", staged], check=True)


def main():
    p = argparse.ArgumentParser(fromfile_prefix_chars="@")
    p.add_argument("--arch", choices=["x64", "x86"], required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--wxs", type=Path, required=True)
    p.add_argument("--program", type=Path, action="append", required=True)
    p.add_argument("--checks", type=Path, required=True)
    p.add_argument("--icon", type=Path, required=True)
    p.add_argument("--objcopy", required=True)
    p.add_argument("--strip", required=True)
    p.add_argument("--symbols", type=Path, required=True)
    p.add_argument("--out", type=Path, required=True)
    p.add_argument("--sign", help="the command that signs files in place (scripts/sign)")
    a = p.parse_args()

    a.symbols.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vesk-msi-") as tmp:
        work = Path(tmp)
        stage = work / "stage"
        stage.mkdir()
        for program in a.program:
            stage_program(program, stage, a.symbols, a.objcopy, a.strip)
        subprocess.run([a.strip, "--strip-all", "-o", stage / "VeskChecks.dll", a.checks], check=True)
        shutil.copy(a.icon, stage / "Vesk.ico")
        if a.sign:
            subprocess.run([a.sign, *(stage / program.name for program in a.program), stage / "VeskChecks.dll"],
                           check=True)
        out = a.out.resolve()
        # wixl takes only relative source paths: it runs in the stage.
        subprocess.run(["wixl", "-a", a.arch, "-D", f"Arch={a.arch}", "-D", f"Version={a.version}",
                        "-D", "Stage=.", "-o", out, a.wxs.resolve()], check=True, cwd=stage)
        if a.sign:
            subprocess.run([a.sign, out], check=True)


if __name__ == "__main__":
    main()
