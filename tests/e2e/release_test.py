"""What a site checks of the release files before it lets them onto its desks:
the version information of both programs and of the installer's library, the
programs' manifest, the packages' summary information, and signing with the
site's own certificate (a throw-away one here) of every file and both packages."""
import argparse
import http.server
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

from vesk_session import ask_windows, wine_environment

ARGS = None
PRODUCT, VERSION, COMPANY = "Pellucor Ordenix", "1.1.0", "Zelvantrik"
# The files of one build tree, by their path in it, and their version resource's own entries.
FILES = {
    "src/Vesk.exe": {"OriginalFilename": "Vesk.exe", "InternalName": "Vesk", "FileDescription": PRODUCT,
                     "FileType": "1"},
    "src/VeskPass.exe": {"OriginalFilename": "VeskPass.exe", "InternalName": "VeskPass",
                         "FileDescription": "Pellucor Ordenix Setup password tool", "FileType": "1"},
    "installer/VeskChecks.dll": {"OriginalFilename": "VeskChecks.dll", "InternalName": "VeskChecks",
                                 "FileDescription": "Pellucor Ordenix installer checks", "FileType": "2"},
}
TREES = {"x64": "win64", "x86": "win32"}


def tree(arch):
    return Path(ARGS.build) / TREES[arch]


def package(arch):
    return tree(arch) / f"Vesk-{VERSION}-{arch}.msi"


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wintool(*args):
    return ask_windows(wine_environment(), [ARGS.wintool, *args])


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
                out = wintool("manifest", windows_path(tree(arch) / "src/Vesk.exe"))
                self.assertEqual(out.returncode, 0, "the program has a manifest")
                root = ET.fromstring(out.stdout)
                aware = root.findall(".//{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
                awareness = root.findall(
                    ".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
                self.assertEqual([e.text for e in aware], ["true"], "system-aware before Windows 10 1607")
                self.assertEqual([e.text for e in awareness], ["PerMonitorV2, System"])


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
        # Every command line osslsigncode is started with, as the system sees it.
        cls.argv_log = cls.work / "argv.log"
        bin_dir = cls.work / "bin"
        bin_dir.mkdir()
        wrapper = bin_dir / "osslsigncode"
        wrapper.write_text(f'#!/bin/sh\nprintf "%s\\n" "$*" >>"{cls.argv_log}"\n'
                           f'exec {shutil.which("osslsigncode")} "$@"\n')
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

    def sign(self, files, **password):
        return subprocess.run([ARGS.sign, *files], env={**self.env, **password}, capture_output=True,
                              text=True, timeout=300)

    def verify(self, path):
        out = subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", path],
                             capture_output=True, text=True)
        return out.returncode == 0 and "Signature verification: ok" in out.stdout

    def assertSigned(self, path):
        self.assertTrue(self.verify(path), f"{path} carries a valid signature")

    def assertPasswordKeptSecret(self, result):
        self.assertNotIn(self.password, result.stdout + result.stderr)
        self.assertNotIn(self.password, self.argv_log.read_text())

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
                env = {**self.env, "VESK_SIGN_PASSWORD_FILE": str(self.work / "pass.txt")}
                build = subprocess.run(
                    [sys.executable, ARGS.build_msi, f"@{tree(arch) / 'installer/package.args'}",
                     "--symbols", self.work / f"symbols-{arch}", "--sign", ARGS.sign, "--out", out],
                    env=env, capture_output=True, text=True, timeout=600)
                self.assertEqual(build.returncode, 0, build.stderr)
                self.assertPasswordKeptSecret(build)
                self.assertSigned(out)
                # The programs and the check library inside are signed as well.
                unpacked = self.work / f"unpacked-{arch}"
                subprocess.run(["msiextract", "-C", unpacked, out], check=True, capture_output=True)
                programs = sorted(unpacked.rglob("*.exe"))
                self.assertEqual([p.name for p in programs], ["Vesk.exe", "VeskPass.exe"])
                checks = unpacked / "VeskChecks.dll"
                checks.write_bytes(subprocess.run(["msiinfo", "extract", out, "Binary.FleetChecks"], check=True,
                                                  capture_output=True).stdout)
                for inside in [*programs, checks]:
                    self.assertSigned(inside)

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
