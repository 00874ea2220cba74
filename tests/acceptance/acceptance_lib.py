"""Running the real downloader under Wine and watching it from outside.

Shared by the acceptance tests and scripts/demo. Everything here talks only to
the Wine prefix of the build tree and to the fake vendor on 127.0.0.1.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SOURCE_DIR = os.environ.get("VD_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "harness"))
from fake_vendor_client import FakeVendor  # noqa: E402  (harness module)

CAPTION = "Vorlund下载器"
STATUS_GET_VERSION = "正在获取Vorlund版本信息..."
STATUS_DOWNLOADING = "正在下载Vorlund..."
STATUS_OPENING_INSTALLER = "正在打开Vorlund安装程序..."
FAILURE_GET_VERSION = "获取Vorlund版本信息失败，请复制下面链接到浏览器中打开下载。"
FAILURE_DOWNLOAD = "下载Vorlund失败,请复制下面链接到浏览器中下载。"
FAILURE_OPEN_INSTALLER = "打开Vorlund安装程序失败,请复制下面链接到浏览器中下载安装。"
MANUAL_DOWNLOAD_URL = "https://www.vorlund.example/download.html?_removeloader=true"

VERSION_PATH = "/version/getOfficialVersion"
REPORT_PATH = "/error/error_report"
REPORT_PREFIX = b"compress=0&error_info="

# The three links the fake version service hands out; which one the program
# takes shows which machine it thinks it runs on.
LINKS = {
    "downloadUrl32": "https://www.vorlund.example/dl/x86/VorlundSetup_x86.exe",
    "downloadUrl64New": "https://www.vorlund.example/dl/x64/VorlundSetup_x64.exe",
    "downloadUrl64Old": "https://www.vorlund.example/dl/x64old/VorlundSetup_x64_win7.exe",
}


def version_reply(links=None):
    """A version service reply with one "pc" entry among others."""
    links = links or LINKS
    return json.dumps({
        "code": 0,
        "model": [
            {"platform": "mac", "extend": "not json at all"},
            {"platform": "pc", "version": "3.2.1", "extend": json.dumps(links)},
        ],
    })


def link_path(link):
    return urllib.parse.urlsplit(link).path


def env_or(name, fallback):
    value = os.environ.get(name)
    return value if value else fallback


class Wine:
    """The build tree's prefix, with the display and proxy of the test run."""

    def __init__(self, binary_dir=None, port_base=None):
        self.binary_dir = binary_dir or os.environ.get("VD_BINARY_DIR")
        if not self.binary_dir:
            raise RuntimeError("VD_BINARY_DIR is not set: run through ctest or scripts/demo")
        self.prefix = env_or("WINEPREFIX", os.path.join(self.binary_dir, "wineprefix"))
        # Never let Wine make a prefix of its own somewhere: the harness makes this one.
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            raise RuntimeError("no Wine prefix at %s: run tests/harness/prefix-up first" % self.prefix)
        self.state_dir = env_or("VD_TEST_STATE_DIR", os.path.join(self.binary_dir, "test-state"))
        self.port_base = int(port_base if port_base is not None else env_or("VD_TEST_PORT_BASE", "18400"))
        self.env = dict(os.environ)
        self.env["WINEPREFIX"] = self.prefix
        self.env.setdefault("WINEDEBUG", "-all")
        self.env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
        # Every request of the program goes to the fake vendor's CONNECT proxy.
        self.env["http_proxy"] = "http://127.0.0.1:%d" % (self.port_base + 3)
        self.env.pop("https_proxy", None)
        self.env.pop("no_proxy", None)
        if not self.env.get("DISPLAY"):
            display_file = os.path.join(self.state_dir, "display")
            if os.path.exists(display_file):
                with open(display_file) as f:
                    self.env["DISPLAY"] = f.read().strip()
        self.display = self.env.get("DISPLAY", "")

    def warm(self):
        """A persistent wineserver, started without our pipes (they would never close)."""
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=self.env, **quiet)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=self.env, timeout=120, **quiet)

    def user_dir(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        names = sorted(n for n in os.listdir(users) if n != "Public")
        return os.path.join(users, names[0])

    def downloads(self):
        return os.path.join(self.user_dir(), "Downloads")

    def windows_path(self, unix_path):
        drive_c = os.path.join(self.prefix, "drive_c")
        rel = os.path.relpath(os.path.abspath(unix_path), drive_c)
        if rel.startswith(".."):
            return "Z:" + os.path.abspath(unix_path).replace("/", "\\")
        return "C:\\" + rel.replace("/", "\\")

    def kernel32_version(self):
        """File version of the kernel32.dll that a 32-bit program of this prefix loads."""
        for sub in ("syswow64", "system32"):
            path = os.path.join(self.prefix, "drive_c", "windows", sub, "kernel32.dll")
            if os.path.exists(path):
                with open(path, "rb") as f:
                    data = f.read()
                at = data.find(struct.pack("<I", 0xFEEF04BD))
                if at >= 0:
                    ms, ls = struct.unpack("<II", data[at + 8:at + 16])
                    return (ms >> 16, ms & 0xFFFF, ls >> 16)
        return (0, 0, 0)

    def os_text(self):
        """The run summary's OS generation on this (64-bit) prefix."""
        major, minor, build = self.kernel32_version()
        win10 = major in (10, 11) or major > 6 or (major == 6 and minor == 2 and build >= 10586)
        return "win10" if win10 else "win7"


class Driver:
    """vd_driver.exe: reads and presses the dialog of the program under test."""

    def __init__(self, wine, exe=None):
        self.wine = wine
        self.exe = exe or env_or("VD_DRIVER_EXE", os.path.join(wine.binary_dir, "tests", "vd_driver.exe"))

    def call(self, *args, timeout=150):
        done = subprocess.run(["wine", self.exe] + [str(a) for a in args], env=self.wine.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=timeout)
        lines = [l for l in done.stdout.decode("utf-8", "replace").splitlines() if l.startswith("{")]
        if not lines:
            raise RuntimeError("vd_driver %s: no answer (status %d)" % (args[0], done.returncode))
        return json.loads(lines[-1])

    def state(self):
        return self.call("state")

    def wait_window(self, timeout_ms=60000):
        return self.call("wait-window", timeout_ms)["found"]

    def wait_for(self, predicate, timeout=60, what="dialog state", seen=None):
        """Polls the dialog until predicate(state) holds; returns that state."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            last = self.state()
            if seen is not None and last.get("found") and last.get("stable"):
                seen.append(last)
            if last.get("found") and last.get("stable") and predicate(last):
                return last
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %s; last state %s" % (what, json.dumps(last, ensure_ascii=False)))

    def click(self, name):
        return self.call("click", name)["clicked"]

    def esc(self):
        return self.call("esc")["posted"]

    def clipboard(self):
        return self.call("clipboard").get("text")

    def clear_clipboard(self):
        return self.call("clear-clipboard")

    def close_explorer(self):
        return self.call("close-explorer")["closed"]

    def kill(self):
        return self.call("kill")["killed"]

    def start(self, exe_unix_path, timeout_ms=180000, args=(), stderr=None):
        return ProgramRun(self, exe_unix_path, timeout_ms, args, stderr)


class ProgramRun:
    """One start of the program through `vd_driver run`, which knows its full exit code."""

    def __init__(self, driver, exe_unix_path, timeout_ms, args, stderr=None):
        self.out = tempfile.TemporaryFile()
        # Output to a file, not a pipe: Explorer windows the program opens keep
        # their inherited stdio open long after the run.
        command = ["wine", driver.exe, "run", str(timeout_ms), driver.wine.windows_path(exe_unix_path)] + list(args)
        self.process = subprocess.Popen(command, env=driver.wine.env, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=stderr or subprocess.DEVNULL)

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=200):
        self.process.wait(timeout=timeout)
        self.out.seek(0)
        lines = [l for l in self.out.read().decode("utf-8", "replace").splitlines() if l.startswith("{")]
        self.out.close()
        if not lines:
            raise RuntimeError("vd_driver run: no answer")
        return json.loads(lines[-1])


def sign_installer(wine, out):
    """The stand-in installer, signed now with the test code-signing certificate, at OUT."""
    if os.path.exists(out):
        os.remove(out)
    source = env_or("VD_INSTALLER_EXE", os.path.join(wine.binary_dir, "tests", "vd_demo_installer.exe"))
    sign = os.path.join(SOURCE_DIR, "tests", "harness", "sign-file")
    subprocess.run([sign, source, out], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, VD_BINARY_DIR=wine.binary_dir))
    return out


class ProgramTestCase(unittest.TestCase):
    """A test of the real program: the warm prefix, the driver, the fake vendor and the executable."""

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine()
        cls.wine.warm()
        cls.driver = Driver(cls.wine)
        cls.vendor = FakeVendor(cls.wine.port_base)
        cls.program = env_or("VD_PROGRAM_EXE", os.path.join(cls.wine.binary_dir, "WinVdDownloader.exe"))


def decode_report(record):
    """The JSON record of an error report as the service receives it."""
    body = FakeVendor.body(record)
    if not body.startswith(REPORT_PREFIX):
        raise AssertionError("report body does not start with %r: %r" % (REPORT_PREFIX, body[:80]))
    encoded = body[len(REPORT_PREFIX):].decode("ascii")
    if "+" in encoded or " " in encoded:
        raise AssertionError("report body holds a raw blank or '+': %r" % encoded[:200])
    text = urllib.parse.unquote(encoded, encoding="utf-8", errors="strict")
    if not text.endswith("}\n"):
        raise AssertionError("report record does not end with a line feed: %r" % text[-40:])
    return json.loads(text)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def reports(vendor):
    """Every report received so far, in arrival order, decoded."""
    return [decode_report(r) for r in vendor.requests(REPORT_PATH)]


def wait_reports(vendor, count, timeout=60):
    deadline = time.time() + timeout
    while True:
        got = reports(vendor)
        if len(got) >= count or time.time() > deadline:
            return got
        time.sleep(0.2)


def screenshot(wine, rect, path):
    """A PNG of the dialog (its screen rectangle) from the run's X display."""
    if not wine.display or not shutil.which("import"):
        return False
    os.makedirs(os.path.dirname(path), exist_ok=True)
    command = ["import", "-display", wine.display, "-window", "root"]
    if rect:
        left, top, right, bottom = rect
        # A small margin, kept inside the screen.
        left, top = max(left - 8, 0), max(top - 8, 0)
        command += ["-crop", "%dx%d+%d+%d" % (right - left + 8, bottom - top + 8, left, top), "+repage"]
    command.append(path)
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=60).returncode == 0


def is_nick(text):
    return re.fullmatch(r"[0-9A-F]{32}:([0-9A-F]{32})?", text) is not None
