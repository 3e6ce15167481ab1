"""What a site checks of the release files before it lets them onto its desks:
the version information of the programs and of the installer's library, the
programs' manifests, the hardening of every file the packages ship, the packages'
summary information, and signing with the site's own certificate (a throw-away
one here) of every file and both packages."""
import argparse
import http.server
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import textwrap
import threading
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from pe_image import (BASE_RELOCATION_DIRECTORY, DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT, WINDOWS_CONSOLE, WINDOWS_GUI,
                      PeImage)
from vesk_session import ask_windows, wine_environment

ARGS = None
PRODUCT, VERSION, COMPANY = "Pellucor Ordenix", "1.1.0", "Zelvantrik"
# The files of one build tree, by their path in it, and their version resource's own entries.
FILES = {
    "src/Vesk.exe": {"OriginalFilename": "Vesk.exe", "InternalName": "Vesk", "FileDescription": PRODUCT,
                     "FileType": "1"},
    "src/VeskPass.exe": {"OriginalFilename": "VeskPass.exe", "InternalName": "VeskPass",
                         "FileDescription": "Pellucor Ordenix Setup password tool", "FileType": "1"},
    "src/VeskCard.exe": {"OriginalFilename": "VeskCard.exe", "InternalName": "VeskCard",
                         "FileDescription": "Pellucor Ordenix card console", "FileType": "1"},
    "installer/VeskChecks.dll": {"OriginalFilename": "VeskChecks.dll", "InternalName": "VeskChecks",
                                 "FileDescription": "Pellucor Ordenix installer checks", "FileType": "2"},
}
# What each package installs, and the library its actions run, in unpack's order.
SHIPPED = ["Vesk.exe", "VeskCard.exe", "VeskPass.exe", "VeskChecks.dll"]
# The programs that a script or an administrator runs in a console; the others are windows.
CONSOLE_PROGRAMS = {"VeskCard.exe", "VeskPass.exe"}
TREES = {"x64": "win64", "x86": "win32"}
TOOLCHAINS = {"x64": "x86_64-w64-mingw32", "x86": "i686-w64-mingw32"}


def tree(arch):
    return Path(ARGS.build) / TREES[arch]


def package(arch):
    return tree(arch) / f"Vesk-{VERSION}-{arch}.msi"


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wintool(*args):
    return ask_windows(wine_environment(), [ARGS.wintool, *args])


def unpack(msi, into):
    """The files a package installs, and the installer's library from its Binary
    table; the programs first."""
    subprocess.run(["msiextract", "-C", into, msi], check=True, capture_output=True)
    checks = into / "VeskChecks.dll"
    checks.write_bytes(subprocess.run(["msiinfo", "extract", msi, "Binary.FleetChecks"], check=True,
                                      capture_output=True).stdout)
    return [*sorted(into.rglob("*.exe")), checks]


def manifest(program):
    out = wintool("manifest", windows_path(program))
    return ET.fromstring(out.stdout)


class VersionInformation(unittest.TestCase):
    def test_every_file_of_both_architectures_says_who_made_which_release(self):
        common = {"CompanyName": COMPANY, "ProductName": PRODUCT, "FileVersion": VERSION,
                  "ProductVersion": VERSION, "FileVersionNumber": "1.1.0.0", "ProductVersionNumber": "1.1.0.0",
                  "LegalCopyright": "Copyright (C) 2026 Zelvantrik"}
        for arch in TREES:
            for path, own in FILES.items():
                with self.subTest(arch=arch, file=path):
                    out = wintool("version", windows_path(tree(arch) / path))
                    self.assertEqual(out.returncode, 0, "the file has a version resource")
                    told = dict(line.split("=", 1) for line in out.stdout.decode("latin-1").splitlines())
                    self.assertEqual(told, {**common, **own})

    def test_the_packages_summary_names_the_same(self):
        for arch, template in (("x64", "x64;1033"), ("x86", "Intel;1033")):
            with self.subTest(arch=arch):
                out = subprocess.run(["msiinfo", "suminfo", package(arch)], check=True,
                                     capture_output=True).stdout.decode("latin-1")
                summary = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
                self.assertEqual(summary["Author"], COMPANY)
                self.assertEqual(summary["Subject"], f"{PRODUCT} {VERSION} ({arch})")
                self.assertEqual(summary["Template"], template)
                self.assertIn(PRODUCT, summary["Comments"])

    def test_the_programs_manifest_declares_per_monitor_v2_with_system_fallback(self):
        # Windows refuses to start a program whose manifest is not well-formed XML,
        # and ignores a setting in the wrong namespace without a word.
        for arch in TREES:
            with self.subTest(arch=arch):
                root = manifest(tree(arch) / "src/Vesk.exe")
                aware = root.findall(".//{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
                awareness = root.findall(
                    ".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
                self.assertEqual([e.text for e in aware], ["true"], "system-aware before Windows 10 1607")
                self.assertEqual([e.text for e in awareness], ["PerMonitorV2, System"])


class Hardening(unittest.TestCase):
    """Every file that the packages of both architectures install or run: what
    Windows needs to load it at a random address with data never executable, the
    stack protector and the checked copies of libssp linked in, no library that
    Windows does not have, and the programs' request to run as their caller."""

    # Windows' own libraries (the comparison ignores case, as the loader does).
    SYSTEM_LIBRARIES = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msi.dll",
                        "msvcrt.dll", "odbc32.dll", "oleacc.dll", "ole32.dll", "oleaut32.dll", "secur32.dll",
                        "shell32.dll", "user32.dll", "userenv.dll"}
    # Written by libssp's __stack_chk_fail and __chk_fail: linked only where code calls them.
    SSP_MESSAGE = b"*** stack smashing detected ***"

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="vesk-shipped-"))
        cls.shipped = {arch: unpack(package(arch), cls.work / arch) for arch in TREES}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def shipped_files(self):
        return [(arch, path) for arch, files in self.shipped.items() for path in files]

    def test_the_packages_ship_the_programs_and_the_checks_library(self):
        for arch, files in self.shipped.items():
            with self.subTest(arch=arch):
                self.assertEqual([p.name for p in files], SHIPPED)

    def test_every_file_loads_at_a_random_address_with_data_never_executable(self):
        for arch, path in self.shipped_files():
            with self.subTest(arch=arch, file=path.name):
                image = PeImage(path)
                self.assertEqual(image.machine, arch)
                wanted = DYNAMIC_BASE | NX_COMPAT | (HIGH_ENTROPY_VA if arch == "x64" else 0)
                self.assertEqual(image.dll_characteristics & wanted, wanted, f"{image.dll_characteristics:#06x}")
                # Without its relocations Windows can load an image only at its preferred base.
                self.assertGreater(image.directory_size(BASE_RELOCATION_DIRECTORY), 0)

    def test_each_program_gets_a_console_or_none_as_it_needs(self):
        for arch, path in self.shipped_files():
            if path.suffix == ".exe":
                with self.subTest(arch=arch, file=path.name):
                    wanted = WINDOWS_CONSOLE if path.name in CONSOLE_PROGRAMS else WINDOWS_GUI
                    self.assertEqual(PeImage(path).subsystem, wanted)

    def test_every_file_imports_only_windows_own_libraries(self):
        for arch, path in self.shipped_files():
            with self.subTest(arch=arch, file=path.name):
                imported = {name.lower() for name in PeImage(path).imported_libraries()}
                self.assertLessEqual(imported, self.SYSTEM_LIBRARIES)

    def test_every_file_has_the_stack_protector_and_libssp_linked_in(self):
        for arch, path in self.shipped_files():
            with self.subTest(arch=arch, file=path.name):
                self.assertTrue(self.SSP_MESSAGE in path.read_bytes(), "libssp is not linked in")
                # The packed file is the build's, stripped: its code checks the canary where the build's does.
                built = next(tree(arch) / f for f in FILES if Path(f).name == path.name)
                code = subprocess.run([f"{TOOLCHAINS[arch]}-objdump", "-d", built], check=True,
                                      capture_output=True, text=True).stdout
                self.assertTrue(re.search(r"\bcall\b.*<_*__stack_chk_fail>", code), f"no canary check in {built}")

    def test_every_program_asks_to_run_as_its_caller(self):
        # Without this a 32-bit program run without elevation is virtualised:
        # its writes to the local-machine hive land in the user's virtual store.
        for arch, path in self.shipped_files():
            if path.suffix == ".exe":
                with self.subTest(arch=arch, file=path.name):
                    levels = manifest(path).findall(".//{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")
                    self.assertEqual([e.attrib for e in levels], [{"level": "asInvoker", "uiAccess": "false"}])


class TimestampServer:
    """An RFC 3161 timestamp server on this machine (openssl ts), with a certificate
    of the throw-away CA, as a site's CA would run one."""

    def __init__(self, work, ca):
        self.work, self.requests = work, 0
        (work / "tsa-serial").write_text("01\n")
        (work / "tsa.cnf").write_text(
            "[ tsa ]\ndefault_tsa = throwaway\n[ throwaway ]\n"
            f"serial = {work}/tsa-serial\nsigner_cert = {work}/tsa.pem\nsigner_key = {work}/tsa.key\n"
            f"certs = {ca}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\n"
            "ess_cert_id_alg = sha256\n")
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query, reply = server.work / "query.tsq", server.work / "reply.tsr"
                query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
                subprocess.run(["openssl", "ts", "-reply", "-config", server.work / "tsa.cnf",
                                "-queryfile", query, "-out", reply], check=True, capture_output=True)
                server.requests += 1
                body = reply.read_bytes()
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}"

    def __enter__(self):
        threading.Thread(target=self.http.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.http.shutdown()
        self.http.server_close()


class Signing(unittest.TestCase):
    """scripts/sign with a throw-away certificate: copies of every file of both
    architectures, and both packages built again with --sign, so that the files
    inside them are signed too."""

    @classmethod
    def setUpClass(cls):
        cls.work = Path(tempfile.mkdtemp(prefix="vesk-sign-"))
        cls.password = secrets.token_hex(12)
        cls.ca = cls.make_certificate()
        # Every command line osslsigncode is started with, as the system sees it, its
        # environment, and what kind of file it is told to read the password from.
        cls.argv_log, cls.env_log, cls.readpass_log = (cls.work / f"{log}.log" for log in ("argv", "env", "readpass"))
        bin_dir = cls.work / "bin"
        bin_dir.mkdir()
        wrapper = bin_dir / "osslsigncode"
        wrapper.write_text(textwrap.dedent(f"""\
            #!/bin/sh
            printf "%s\\n" "$*" >>"{cls.argv_log}"
            env >>"{cls.env_log}"
            option=
            for arg; do
              if [ "$option" = -readpass ]; then stat -L --printf "%F\\t%n\\n" -- "$arg" >>"{cls.readpass_log}"; fi
              option=$arg
            done
            exec {shutil.which("osslsigncode")} "$@"
            """))
        wrapper.chmod(0o755)
        cls.env = {**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}",
                   "VESK_SIGN_PKCS12": str(cls.work / "site.p12")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def make_certificate(cls):
        """A CA and a code-signing certificate issued by it, in a PKCS#12 file with its password."""
        w = cls.work

        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=w)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "2", "-subj", "/CN=Throw-away Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        # The site's code-signing certificate, and a timestamp server's.
        issued = {"site": ("keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n",
                           f"/CN={COMPANY} code signing/O={COMPANY}"),
                  "tsa": ("keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n",
                          "/CN=Throw-away timestamps")}
        for name, (usage, subject) in issued.items():
            (w / f"{name}.ext").write_text("basicConstraints=CA:FALSE\n" + usage)
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                    "-subj", subject)
            openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem")
        (w / "pass.txt").write_text(cls.password + "\n")
        openssl("pkcs12", "-export", "-inkey", "site.key", "-in", "site.pem", "-certfile", "ca.pem",
                "-out", "site.p12", "-passout", "file:pass.txt")
        return w / "ca.pem"

    def setUp(self):
        for log in (self.argv_log, self.env_log, self.readpass_log):
            log.write_text("")

    def sign(self, files, **password):
        """scripts/sign's run, which leaves nothing in the temporary folder."""
        temporary = Path(tempfile.mkdtemp(dir=self.work))
        result = subprocess.run([ARGS.sign, *files], env={**self.env, **password, "TMPDIR": str(temporary)},
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(list(temporary.iterdir()), [])
        return result

    def verify(self, path):
        out = subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", path],
                             capture_output=True, text=True)
        return out.returncode == 0 and "Signature verification: ok" in out.stdout

    def assertSigned(self, path):
        self.assertTrue(self.verify(path), f"{path} carries a valid signature")

    def assertPasswordKeptSecret(self, result, password_file=None):
        self.assertNotIn(self.password, result.stdout + result.stderr)
        self.assertNotIn(self.password, self.argv_log.read_text())
        # Not inherited: a process's environment is open to every process of its user.
        environment = self.env_log.read_text()
        self.assertFalse(self.password in environment, "the password is in osslsigncode's environment")
        self.assertNotIn("VESK_SIGN_PASSWORD", {line.split("=", 1)[0] for line in environment.splitlines()})
        # A pipe, or the site's own file: no copy on disk that a killed script would leave behind.
        sources = [line.split("\t", 1) for line in self.readpass_log.read_text().splitlines()]
        self.assertTrue(sources)
        for kind, path in sources:
            with self.subTest(readpass=path):
                self.assertTrue(kind == "fifo" or path == password_file, f"{kind} {path}")

    def test_unsigned_is_the_default(self):
        for arch in TREES:
            for path in [*(tree(arch) / f for f in FILES), package(arch)]:
                with self.subTest(file=str(path)):
                    self.assertFalse(self.verify(path))

    def test_every_file_signed_with_the_password_from_the_environment(self):
        copies = []
        for arch in TREES:
            for path in FILES:
                copy = self.work / arch / Path(path).name
                copy.parent.mkdir(exist_ok=True)
                shutil.copy(tree(arch) / path, copy)
                copies.append(copy)
        result = self.sign(copies, VESK_SIGN_PASSWORD=self.password)
        self.assertEqual(result.returncode, 0, result.stderr)
        for copy in copies:
            with self.subTest(file=str(copy)):
                self.assertSigned(copy)
        self.assertPasswordKeptSecret(result)

    def test_both_packages_built_signed_with_the_password_from_a_file(self):
        for arch in TREES:
            with self.subTest(arch=arch):
                out = self.work / f"signed-{arch}.msi"
                password_file = str(self.work / "pass.txt")
                env = {**self.env, "VESK_SIGN_PASSWORD_FILE": password_file}
                build = subprocess.run(
                    [sys.executable, ARGS.build_msi, f"@{tree(arch) / 'installer/package.args'}",
                     "--symbols", self.work / f"symbols-{arch}", "--sign", ARGS.sign, "--out", out],
                    env=env, capture_output=True, text=True, timeout=600)
                self.assertEqual(build.returncode, 0, build.stderr)
                self.assertPasswordKeptSecret(build, password_file)
                self.assertSigned(out)
                # The programs and the check library inside are signed as well.
                inside = unpack(out, self.work / f"unpacked-{arch}")
                self.assertEqual([p.name for p in inside], SHIPPED)
                for path in inside:
                    self.assertSigned(path)

    def test_a_named_timestamp_server_countersigns_each_signature(self):
        with TimestampServer(self.work, self.ca) as server:
            copy = self.work / "stamped" / "VeskPass.exe"
            copy.parent.mkdir()
            shutil.copy(tree("x64") / "src/VeskPass.exe", copy)
            result = self.sign([copy], VESK_SIGN_PASSWORD=self.password, VESK_SIGN_TIMESTAMP=server.url)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(server.requests, 1)
        out = subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-TSA-CAfile", self.ca, "-in", copy],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", out.stdout)

    def test_a_wrong_password_signs_nothing_and_says_so(self):
        copy = self.work / "wrong" / "Vesk.exe"
        copy.parent.mkdir()
        shutil.copy(tree("x64") / "src/Vesk.exe", copy)
        before = copy.read_bytes()
        result = self.sign([copy], VESK_SIGN_PASSWORD="not-" + self.password)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("could not sign", result.stderr)
        self.assertEqual(copy.read_bytes(), before)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--build", "--wintool", "--sign", "--build-msi"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])
