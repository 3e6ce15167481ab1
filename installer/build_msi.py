#!/usr/bin/env python3
"""Builds one Windows Installer package: stages stripped copies of the programs
(their symbols kept beside the package for crash analysis), runs wixl, then
makes the Setting* components conditional on their property and permanent."""
import argparse
import shutil
import subprocess
import tempfile
from pathlib import Path

PERMANENT = 16  # msidbComponentAttributesPermanent


def stage_program(program, stage, symbols, objcopy, strip):
    """A stripped copy in stage; the debug information in symbols, linked from the copy."""
    debug = symbols / (program.name + ".debug")
    subprocess.run([objcopy, "--only-keep-debug", program, debug], check=True)
    staged = stage / program.name
    subprocess.run([strip, "--strip-all", "-o", staged, program], check=True)
    subprocess.run([objcopy, f"--add-gnu-debuglink={debug}", staged], check=True)


def conditional_settings(msi, work):
    """Each Setting<PROPERTY> component installs only when PROPERTY is given,
    and stays when the product is removed or upgraded."""
    idt = work / "Component.idt"
    idt.write_bytes(subprocess.run(["msiinfo", "export", msi, "Component"], check=True,
                                   capture_output=True).stdout)
    lines = idt.read_text(encoding="latin-1").splitlines()
    header, rows = lines[:3], lines[3:]
    patched = []
    for row in rows:
        fields = row.split("\t")
        if len(fields) == 6 and fields[0].startswith("Setting"):
            fields[3] = str(int(fields[3]) | PERMANENT)
            fields[4] = fields[0][len("Setting"):]
        patched.append("\t".join(fields))
    idt.write_text("\r\n".join(header + patched) + "\r\n", encoding="latin-1")
    subprocess.run(["msibuild", msi, "-i", idt], check=True)


def main():
    p = argparse.ArgumentParser()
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
        out = a.out.resolve()
        # wixl takes only relative source paths: it runs in the stage.
        subprocess.run(["wixl", "-a", a.arch, "-D", f"Arch={a.arch}", "-D", f"Version={a.version}",
                        "-D", "Stage=.", "-o", out, a.wxs.resolve()], check=True, cwd=stage)
        conditional_settings(out, work)


if __name__ == "__main__":
    main()
