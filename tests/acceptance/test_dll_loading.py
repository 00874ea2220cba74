"""Which DLLs the real WinVdDownloader.exe loads, and from where, under Wine.

The program is run from a Downloads folder, where any DLL a browser saved may
lie. Each planted run copies the unchanged executable into a folder of its
own beside a marker DLL (planted_dll.c) under the name of every DLL in
PLANTED, each set native-first, so that Wine, like Windows for a DLL that is
not one of its KnownDLLs, takes the one beside the program when the search
reaches that folder. The marker notes each load of itself in
planted-dll-loads.txt.

A probe that links the program's code but leaves the DLL search as the
platform has it (as where SetDefaultDllDirectories is missing) shows that the
program's own delay-loaded DLLs come from System32 all the same.

`test_dll_loading.py --list-loads` makes the same two runs without planting,
with the loader traced (WINEDEBUG=+pid,+loaddll), and prints every DLL the
program's process loaded: how PLANTED was drawn up (docs/wine.md).
"""

import glob
import os
import shutil
import sys
import tempfile
import time
import unittest

from acceptance_lib import (LINKS, MANUAL_DOWNLOAD_URL, VERSION_PATH, Driver, ProgramTestCase, Wine, env_or,
                            link_path, read_file, reports, sign_installer, version_reply)
from check_pe import WINDOWS_KNOWN_DLLS  # harness module, on the path acceptance_lib sets

# What a normal run and a failure screen with Copy link and Retry load that
# Windows does not take from its KnownDLLs, less the names Wine itself takes
# from beside the program whatever the program does: Wine has no KnownDLLs,
# and neither the imports of its own DLLs at start (user32, ole32, shlwapi:
# version, ucrtbase, win32u, zlib1, combase, shcore) nor the delay imports of
# its own DLLs (winhttp: crypt32, secur32 and through them bcrypt; uxtheme:
# msimg32; wintrust: imagehlp and so dbghelp; ws2_32: dnsapi, iphlpapi and
# netapi32) keep to the search the program sets. On Windows those are
# KnownDLLs, or loaded by them, and come from System32.
PLANTED = ("comctl32", "jsproxy", "kerberos", "msv1_0", "rsaenh", "schannel", "uxtheme", "winhttp", "wintrust")

MARKER_FILE = "planted-dll-loads.txt"
# A delay-loaded DLL that cannot be loaded raises this (module not found).
DELAY_LOAD_MODULE_NOT_FOUND = 0xC06D007E
ACCESS_VIOLATION = 0xC0000005
TRUST_E_NOSIGNATURE = "800b0100"
SYSTEM32 = "c:\\windows\\system32\\"


class DllLoading(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.marker_dll = env_or("VD_PLANTED_DLL", os.path.join(cls.wine.binary_dir, "tests", "vd_planted_dll.dll"))
        cls.probe = env_or("VD_STARTUP_PROBE", os.path.join(cls.wine.binary_dir, "tests", "startup_probe.exe"))
        folder = os.path.join(cls.wine.state_dir, "dll-loading")
        os.makedirs(folder, exist_ok=True)
        cls.installer = sign_installer(cls.wine, os.path.join(folder, "signed.exe"))

    def setUp(self):
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            if run.running():
                self.driver.kill()
                run.wait(timeout=30)
        self.driver.close_explorer()
        self.vendor.reset()

    def fresh(self, name, planted=(), program=None):
        """An empty Downloads folder, a reset vendor, and the program (or another) in a folder of its own."""
        self.driver.kill()
        self.driver.close_explorer()
        self.vendor.reset()
        downloads = self.wine.downloads()
        shutil.rmtree(downloads, ignore_errors=True)
        os.makedirs(downloads)
        self.folder = os.path.join(self.wine.prefix, "drive_c", "vd-dll-loading", name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, os.path.basename(program) if program else "WinVdDownloader.exe")
        shutil.copyfile(program or self.program, self.exe)
        for dll in planted:
            shutil.copyfile(self.marker_dll, os.path.join(self.folder, dll + ".dll"))

    def starter(self, overrides="", debug=None):
        """A driver whose runs start the program with these DLL overrides (and debug channels)."""
        wine = Wine()
        wine.env["WINEDLLOVERRIDES"] = "mscoree,mshtml=" + (";" + overrides if overrides else "")
        if debug:
            wine.env["WINEDEBUG"] = debug
        return Driver(wine, self.driver.exe)

    def serve(self, *version):
        self.vendor.script(VERSION_PATH, list(version) or [{"body": version_reply()}])
        for link in LINKS.values():
            self.vendor.script(link_path(link), [{"body_file": self.installer}])

    def start(self, starter, stderr=None, args=()):
        run = starter.start(self.exe, timeout_ms=120000, args=args, stderr=stderr)
        self.runs.append(run)
        return run

    def markers(self):
        marker = os.path.join(self.folder, MARKER_FILE)
        return read_file(marker).decode("utf-8", "replace") if os.path.exists(marker) else ""

    def log(self):
        path = os.path.join(self.folder, "VDDownloader.log")
        return read_file(path) if os.path.exists(path) else b""

    def installers_ran(self, timeout=30):
        # The shell starts the installer on its own; the program may end first.
        deadline = time.time() + timeout
        while True:
            ran = glob.glob(os.path.join(self.wine.downloads(), "*.exe.ran"))
            if ran or time.time() > deadline:
                return ran
            time.sleep(0.2)

    # --- the two runs --------------------------------------------------------

    def normal_run(self, starter, stderr=None):
        self.serve()
        return self.start(starter, stderr).wait()

    def failure_screen_run(self, starter, stderr=None):
        """The version query fails first; Copy link, then Retry, which goes on to the end."""
        self.serve({"status": 500, "body": "internal error"}, {"body": version_reply()})
        run = self.start(starter, stderr)
        deadline = time.time() + 60
        state = {}
        while run.running() and time.time() < deadline:
            state = self.driver.state()
            if state.get("found") and state.get("stable") and state["visible"] and state["retry"]["visible"]:
                break
            time.sleep(0.1)
        if run.running():
            self.assertTrue(state.get("found") and state["retry"]["visible"], "no failure screen: %s" % state)
            self.assertEqual(state["link"]["text"], MANUAL_DOWNLOAD_URL)
            self.assertTrue(self.driver.click("copy"))
            self.assertTrue(self.driver.click("retry"))
        return run.wait()

    # --- tests ---------------------------------------------------------------

    def test_no_dll_beside_the_program_is_loaded(self):
        overrides = ",".join(PLANTED) + "=n,b"
        for name, make_run in (("normal run", self.normal_run),
                               ("failure screen, Copy link, Retry", self.failure_screen_run)):
            with self.subTest(run=name):
                self.fresh(name.split(",")[0].replace(" ", "-"), PLANTED)
                result = make_run(self.starter(overrides))
                loads = self.markers()
                self.assertEqual(loads, "", "DLLs beside the program were loaded:\n" + loads)
                self.assertFalse(result["timed_out"])
                self.assertEqual(result["exit_code"], 0, "exit code %#x" % result["exit_code"])
                self.assertTrue(self.installers_ran(), "the installer did not run")
                self.assertTrue(os.path.exists(os.path.join(self.folder, "VDDownloader.log")), "no log beside the program")

    def test_a_dll_that_cannot_be_loaded_ends_the_run_as_a_logged_crash(self):
        # Wine's "NAME=" disables a DLL. Its first call then raises
        # 0xC06D007E, which the crash filter logs (and reports when WinHTTP
        # is there), walking the stack when DbgHelp is there; the process
        # ends with that code.
        cases = [("wintrust", True, True), ("wintrust,dbghelp", True, False), ("winhttp", False, True)]
        for disabled, reported, walked in cases:
            with self.subTest(disabled=disabled):
                self.fresh("disabled-" + disabled.replace(",", "-"))
                result = self.normal_run(self.starter(disabled + "="))
                self.assertFalse(result["timed_out"], "the run did not end")
                self.assertEqual(result["exit_code"], DELAY_LOAD_MODULE_NOT_FOUND, "exit code %#x" % result["exit_code"])
                log = self.log()
                self.assertIn(b"ExceptionCode: c06d007e#", log)
                self.assertEqual(b"#Frame pointer: " in log, walked, log[:600])
                crash_reports = [r for r in reports(self.vendor) if r["err_code"] == "MyUnhandledExceptionFilter"]
                self.assertEqual(len(crash_reports), 1 if reported else 0, crash_reports)
                for report in crash_reports:
                    self.assertIn("ExceptionCode: c06d007e#", report["extend"])
                self.assertEqual(glob.glob(os.path.join(self.wine.downloads(), "*.exe.ran")), [])

    def test_the_own_dlls_come_from_system32_also_without_the_search_rule(self):
        # The probe (the program's code, with the crash filter) does not
        # restrict the search, so the folder it runs from comes first in it.
        # Its calls through the delay imports, and the crash filter's loads
        # for the walk and the report, still take WinHTTP and WinTrust from
        # System32.
        planted = ("winhttp", "wintrust")
        starter = self.starter(",".join(planted) + "=n,b")
        for name, args in (("delay-calls", ["delay-calls"]), ("crash", ["fault", "read-null", "main"])):
            with self.subTest(run=name):
                self.fresh("own-dlls-" + name, planted, program=self.probe)
                result = self.start(starter, args=args).wait()
                loads = self.markers()
                self.assertEqual(loads, "", "DLLs beside the probe were loaded:\n" + loads)
                self.assertFalse(result["timed_out"])
                log = self.log().decode("latin-1")
                if name == "delay-calls":
                    self.assertEqual(result["exit_code"], 0, "exit code %#x" % result["exit_code"])
                    lines = log.lower().splitlines()
                    self.assertIn("winhttpcrackurl 1 " + SYSTEM32 + "winhttp.dll", lines, log)
                    self.assertIn("winverifytrust " + TRUST_E_NOSIGNATURE + " " + SYSTEM32 + "wintrust.dll", lines, log)
                else:
                    self.assertEqual(result["exit_code"], ACCESS_VIOLATION, "exit code %#x" % result["exit_code"])
                    self.assertIn("ExceptionCode: c0000005#", log)
                    crash_reports = [r for r in reports(self.vendor) if r["err_code"] == "MyUnhandledExceptionFilter"]
                    self.assertEqual(len(crash_reports), 1, crash_reports)


def list_loads():
    """Both runs without planting, the loader traced; prints the DLLs the program loaded."""
    case = DllLoading("test_no_dll_beside_the_program_is_loaded")
    case.setUpClass()
    names = {}
    for name, make_run in (("normal", case.normal_run), ("failure", case.failure_screen_run)):
        case.setUp()
        case.fresh("list-" + name)
        with tempfile.TemporaryFile() as trace:
            result = make_run(case.starter(debug="+pid,+loaddll"), stderr=trace)
            case.tearDown()
            trace.seek(0)
            pid = "%04x:" % result["pid"]
            for line in trace.read().decode("utf-8", "replace").splitlines():
                if line.startswith(pid) and "Loaded L\"" in line:
                    path = line.split("Loaded L\"", 1)[1].split("\"", 1)[0].replace("\\\\", "\\")
                    names.setdefault(path.rsplit("\\", 1)[1].lower(), set()).add(name)
    for dll in sorted(names):
        base, kind = dll.rsplit(".", 1)[0], dll.rsplit(".", 1)[1]
        if kind == "exe":
            continue
        kind = "KnownDLL" if base in WINDOWS_KNOWN_DLLS else ("planted" if base in PLANTED else "not planted")
        print("%-16s %-12s %s" % (dll, kind, ",".join(sorted(names[dll]))))


if __name__ == "__main__":
    if sys.argv[1:] == ["--list-loads"]:
        list_loads()
    else:
        unittest.main()
