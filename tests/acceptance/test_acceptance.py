"""The real WinVdDownloader.exe under Wine, end to end, as a user sees it.

Each test copies the unchanged release executable into a folder of its own in
the prefix, starts it with Wine's default proxy pointing at the fake vendor,
drives the dialog with vd_driver.exe and then checks what the vendor received
and what landed in the Downloads folder.
"""

import os
import re
import shutil
import subprocess
import time
import unittest
import urllib.parse

from acceptance_lib import (CAPTION, FAILURE_DOWNLOAD, FAILURE_GET_VERSION, FAILURE_OPEN_INSTALLER, LINKS,
                            MANUAL_DOWNLOAD_URL, REPORT_PATH, STATUS_DOWNLOADING, VERSION_PATH, FakeVendor,
                            ProgramTestCase, decode_report, env_or, is_nick, link_path, read_file, reports,
                            screenshot, sign_installer, version_reply, wait_reports)

# Wine's shell answers 33 for a program it started.
SHELL_STARTED = 33
# A body that takes minutes at this pace: the run is always ended before.
SLOW_BODY = {"body_size": 16 * 1024 * 1024, "throttle": {"chunk": 32768, "pause_ms": 200}}
# The lowest 64 KiB are never mapped: a thread started there faults at once.
UNMAPPED_ADDRESS = 0x10
STATUS_ACCESS_VIOLATION = 0xC0000005
# What the program's terminate handler raises.
CPP_EXCEPTION = 0xE06D7363
CRASH_INFO_BEGIN = "============Crash Info Begin============#"
CRASH_INFO_END = "============Crash Info End============#"


def symbol_address(exe, name):
    """The address of a function of the program at its image base, from its symbol file."""
    listing = subprocess.run(["i686-w64-mingw32-nm", "-C", exe + ".debug"], check=True, stdout=subprocess.PIPE,
                             universal_newlines=True).stdout
    for line in listing.splitlines():
        value, kind, symbol = line.split(" ", 2)
        if kind in "Tt" and symbol == name:
            return int(value, 16)
    raise AssertionError("%s not in the symbols of %s" % (name, exe))


def on_screen(status):
    return lambda s: s["visible"] and s["status"]["text"] == status


class Acceptance(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.screens = env_or("VD_SCREENSHOT_DIR", os.path.join(cls.wine.binary_dir, "screenshots"))
        cls.x64 = os.path.isdir(os.path.join(cls.wine.prefix, "drive_c", "windows", "syswow64"))
        cls.arch = "x64" if cls.x64 else "x86"
        cls.os = cls.wine.os_text() if cls.x64 else ""
        if not cls.x64:
            cls.link = LINKS["downloadUrl32"]
        else:
            cls.link = LINKS["downloadUrl64New" if cls.os == "win10" else "downloadUrl64Old"]
        cls.file_name = cls.link.rsplit("/", 1)[1]
        cls.installers = cls.make_installers()

    @classmethod
    def make_installers(cls):
        """The stand-in installer signed now, unsigned, and signed then changed."""
        folder = os.path.join(cls.wine.state_dir, "acceptance-installers")
        os.makedirs(folder, exist_ok=True)
        source = env_or("VD_INSTALLER_EXE", os.path.join(cls.wine.binary_dir, "tests", "vd_demo_installer.exe"))
        signed = sign_installer(cls.wine, os.path.join(folder, "signed.exe"))
        unsigned = os.path.join(folder, "unsigned.exe")
        tampered = os.path.join(folder, "tampered.exe")
        shutil.copyfile(source, unsigned)
        data = bytearray(read_file(signed))
        data[0x600] ^= 0xFF  # inside the code, covered by the signed digest
        with open(tampered, "wb") as f:
            f.write(bytes(data))
        return {"signed": signed, "unsigned": unsigned, "tampered": tampered}

    # --- per run -------------------------------------------------------------

    def setUp(self):
        self.runs = []
        self.fresh()

    def fresh(self):
        """Nothing running, no Explorer window, an empty Downloads folder, a reset vendor."""
        self.driver.kill()
        self.driver.close_explorer()
        self.vendor.reset()
        downloads = self.wine.downloads()
        if os.path.islink(downloads):
            os.unlink(downloads)
        shutil.rmtree(downloads, ignore_errors=True)
        os.makedirs(downloads)
        self.folder = os.path.join(self.wine.prefix, "drive_c", "vd-acceptance", self.id().rsplit(".", 1)[1])
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.exe = os.path.join(self.folder, "WinVdDownloader.exe")
        shutil.copyfile(self.program, self.exe)

    def tearDown(self):
        if any(run.running() for run in self.runs):
            self.driver.kill()
        for run in self.runs:
            if run.running():
                run.wait(timeout=30)
        self.driver.close_explorer()
        self.vendor.reset()

    def start(self):
        run = self.driver.start(self.exe)
        self.runs.append(run)
        return run

    def serve_version(self, *responses):
        self.vendor.script(VERSION_PATH, list(responses) or [{"body": version_reply()}])

    def serve_installer(self, *responses):
        self.vendor.script(link_path(self.link), list(responses))

    def download(self, name=None):
        return os.path.join(self.wine.downloads(), name or self.file_name)

    def numbered(self, n):
        stem, ext = os.path.splitext(self.file_name)
        return self.download("%s(%d)%s" % (stem, n, ext))

    def summary(self, install):
        return "arch%s os%s download1 install%d url%s" % (self.arch, self.os, install, self.link)

    def shot(self, name, state):
        screenshot(self.wine, state.get("rect"), os.path.join(self.screens, name))

    def assert_failure_screen(self, state, text, link):
        self.assertEqual(state["status"]["text"], text)
        self.assertTrue(state["link"]["visible"])
        self.assertEqual(state["link"]["text"], link)
        self.assertTrue(state["retry"]["visible"])
        self.assertTrue(state["copy"]["visible"])
        self.assertFalse(state["progress"]["visible"])
        self.assertFalse(state["percent"]["visible"])
        self.assertFalse(state["check"]["visible"])

    def assert_report(self, report, err_code, extend):
        self.assertEqual(report["err_code"], err_code)
        self.assertEqual(report["extend"], extend)
        self.assertEqual(report["biz_type"], "WinVdDownloader")
        self.assertEqual(report["platform"], "pc_1.0")
        self.assertEqual(report["version"], "1.0.2.1")
        self.assertEqual(report["sub_err_code"], "")
        self.assertEqual(report["err_desc"], "")
        self.assertTrue(is_nick(report["nick"]), report["nick"])

    def assert_ran(self, path):
        # The shell starts the installer on its own; the program may end first.
        deadline = time.time() + 30
        while not os.path.exists(path + ".ran") and time.time() < deadline:
            time.sleep(0.2)
        self.assertTrue(os.path.exists(path + ".ran"), "the installer %s did not run" % path)

    def assert_explorer_opened(self):
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.driver.close_explorer() > 0:
                return
            time.sleep(0.3)
        self.fail("no Explorer window with the download selected")

    # --- scenarios -----------------------------------------------------------

    def test_1_normal_run(self):
        self.serve_version()
        self.serve_installer({"body_file": self.installers["signed"],
                              "throttle": {"chunk": 65536, "pause_ms": 150}})
        run = self.start()
        seen = []
        while run.running():
            state = self.driver.state()
            if state.get("found") and state.get("stable"):
                seen.append(state)
            time.sleep(0.05)
        result = run.wait()
        self.assertFalse(result["timed_out"])
        self.assertEqual(result["exit_code"], 0)

        # The dialog was first shown on the download screen, with its progress.
        shown = [s for s in seen if s["visible"]]
        self.assertTrue(shown, "the dialog was never seen")
        self.assertEqual(shown[0]["status"]["text"], STATUS_DOWNLOADING)
        downloading = [s for s in shown if s["status"]["text"] == STATUS_DOWNLOADING]
        self.assertTrue(downloading, "the download screen was never seen")
        for state in downloading:
            self.assertTrue(state["progress"]["visible"])
            self.assertEqual((state["progress"]["min"], state["progress"]["max"]), (0, 100))
            self.assertTrue(state["copy"]["visible"])
            self.assertFalse(state["retry"]["visible"])
            self.assertFalse(state["link"]["visible"])
            self.assertEqual(state["checked"], 1)
        positions = [s["progress"]["pos"] for s in downloading]
        self.assertEqual(positions, sorted(positions))

        # The signed installer landed in Downloads whole, and ran.
        self.assertEqual(read_file(self.download()), read_file(self.installers["signed"]))
        self.assert_ran(self.download())
        self.assert_explorer_opened()

        # What the vendor received: query, download, one run summary.
        records = self.vendor.requests()
        self.assertEqual([(r["method"], r["path"]) for r in records],
                         [("GET", VERSION_PATH), ("GET", link_path(self.link)), ("POST", REPORT_PATH)])
        # (Wine's WinHTTP keeps the referrer to itself: no Referer header to check.)
        for record in records:
            self.assertEqual(FakeVendor.header(record, "User-Agent"), "A WinHTTP Example Program/1.0", record["headers"])
        self.assertEqual(records[0]["host"], "service.vorlund.example")
        self.assertEqual(records[1]["host"], "www.vorlund.example")
        report_record = records[2]
        self.assertEqual(FakeVendor.header(report_record, "Content-Type"),
                         "application/x-www-form-urlencoded;charset=UTF-8")
        self.assertTrue(FakeVendor.body(report_record).endswith(b"%7D%0A"))
        self.assert_report(decode_report(report_record), "DownloadResult", self.summary(SHELL_STARTED))
        self.assertTrue(os.path.exists(os.path.join(self.folder, "VDDownloader.log")))

    def test_2_version_failure_then_retry(self):
        self.serve_version({"status": 500, "body": "internal error"}, {"body": version_reply()})
        self.serve_installer({"body_file": self.installers["signed"]})
        run = self.start()
        # The query runs before the dialog is first shown: its first screen is the failure screen.
        self.assertTrue(self.driver.wait_window())
        state = self.driver.wait_for(lambda s: s["visible"], what="the first screen")
        self.assert_failure_screen(state, FAILURE_GET_VERSION, MANUAL_DOWNLOAD_URL)
        self.shot("version_failure.png", state)
        first = wait_reports(self.vendor, 1)
        self.assertEqual(len(first), 1)
        status_text = "WINHTTP_QUERY_STATUS_CODE failed with error: 0 dwStatusCode=500"
        self.assert_report(first[0], "GetVersionAndURL", "HttpSendRequest fail with " + status_text)
        # The log beside the program: the request's line, then the query's.
        self.assertIn(("%s\r\nGetVersionAndURL HttpSendRequest fail with %s\r\n" % (status_text, status_text)).encode(),
                      read_file(os.path.join(self.folder, "VDDownloader.log")))

        # What the user copies from here is the manual download page.
        self.driver.clear_clipboard()
        self.assertTrue(self.driver.click("copy"))
        self.assertEqual(self.driver.clipboard(), MANUAL_DOWNLOAD_URL)

        self.assertTrue(self.driver.click("retry"))
        result = run.wait()
        self.assertEqual(result["exit_code"], 0)
        self.assertFalse(result["timed_out"])
        got = reports(self.vendor)
        self.assertEqual([r["err_code"] for r in got],
                         ["GetVersionAndURL", "OnBnClickedButtonCopy", "OnBnClickedButtonRetry", "DownloadResult"])
        self.assert_report(got[1], "OnBnClickedButtonCopy", "")
        self.assert_report(got[2], "OnBnClickedButtonRetry", "m_current_state=2 try count = 1")
        self.assert_report(got[3], "DownloadResult", self.summary(SHELL_STARTED))
        self.assertEqual(len({r["nick"] for r in got}), 1, "the machine id changed during the run")
        self.assertEqual(len(self.vendor.requests(VERSION_PATH)), 2)
        self.assert_ran(self.download())

    def test_3_download_dropped_then_retry(self):
        self.serve_version()
        size = os.path.getsize(self.installers["signed"])
        # Paced pieces, so that the connection drops well inside the body.
        self.serve_installer({"body_file": self.installers["signed"], "drop_after": 65536,
                              "chunk_sizes": [16384] * 4, "chunk_pause_ms": 300},
                             {"body_file": self.installers["signed"]})
        run = self.start()
        state = self.driver.wait_for(on_screen(FAILURE_DOWNLOAD), what="the download failure screen")
        self.assert_failure_screen(state, FAILURE_DOWNLOAD, self.link)
        self.shot("download_failure.png", state)
        first = wait_reports(self.vendor, 1)
        self.assertEqual([r["err_code"] for r in first], ["DownloadFileThreadProc"])
        partial = self.download()
        self.assertTrue(os.path.exists(partial))
        partial_size = os.path.getsize(partial)
        self.assertGreater(partial_size, 0)
        self.assertLessEqual(partial_size, 65536)
        self.assertEqual(read_file(partial), read_file(self.installers["signed"])[:partial_size])
        # Wine's WinHTTP either fails the read or ends the cut body like a
        # complete one, which the request tells apart by the announced length.
        cut = "DownloadComplete fail with Body ended after %d of %d bytes" % (partial_size, size)
        if first[0]["extend"] != cut:
            self.assertRegex(first[0]["extend"], r"^DownloadComplete fail with "
                             r"(WinHttpReadData|WinHttpQueryDataAvailable) failed with error: \d+$")

        self.assertTrue(self.driver.click("retry"))
        result = run.wait()
        self.assertEqual(result["exit_code"], 0)
        self.assertEqual(read_file(self.numbered(1)), read_file(self.installers["signed"]))
        self.assert_ran(self.numbered(1))
        self.assertEqual(os.path.getsize(partial), partial_size)
        got = reports(self.vendor)
        self.assertEqual([r["err_code"] for r in got],
                         ["DownloadFileThreadProc", "OnBnClickedButtonRetry", "DownloadResult"])
        self.assert_report(got[1], "OnBnClickedButtonRetry", "m_current_state=2 try count = 1")
        self.assert_report(got[2], "DownloadResult", self.summary(SHELL_STARTED))

    def test_4_refused_installer(self):
        for kind in ("unsigned", "tampered"):
            with self.subTest(installer=kind):
                if kind != "unsigned":
                    self.fresh()
                self.serve_version()
                self.serve_installer({"body_file": self.installers[kind]})
                run = self.start()
                state = self.driver.wait_for(on_screen(FAILURE_OPEN_INSTALLER), what="the launch failure screen")
                self.assert_failure_screen(state, FAILURE_OPEN_INSTALLER, self.link)
                if kind == "unsigned":
                    self.shot("launch_failure.png", state)
                got = wait_reports(self.vendor, 1)
                self.assertEqual(len(got), 1)
                self.assert_report(got[0], "DownloadResult", self.summary(0))

                # Retry launches again: one more run summary and the click report.
                self.assertTrue(self.driver.click("retry"))
                got = wait_reports(self.vendor, 3)
                self.assertEqual(sorted(r["err_code"] for r in got),
                                 ["DownloadResult", "DownloadResult", "OnBnClickedButtonRetry"])
                for report in got:
                    if report["err_code"] == "DownloadResult":
                        self.assert_report(report, "DownloadResult", self.summary(0))
                    else:
                        self.assert_report(report, "OnBnClickedButtonRetry", "m_current_state=3 try count = 1")
                state = self.driver.wait_for(on_screen(FAILURE_OPEN_INSTALLER), what="the launch failure again")
                self.assertEqual(state["link"]["text"], self.link)
                self.assertFalse(os.path.exists(self.download() + ".ran"), "a refused installer ran")

                self.assertTrue(self.driver.esc())
                result = run.wait(timeout=60)
                self.assertEqual(result["exit_code"], 0)
                self.assertEqual(len(reports(self.vendor)), 3)
                self.assertFalse(os.path.exists(self.download() + ".ran"), "a refused installer ran")

    def test_5_copy_link_and_escape(self):
        self.serve_version()
        self.serve_installer(SLOW_BODY)
        run = self.start()
        state = self.driver.wait_for(lambda s: on_screen(STATUS_DOWNLOADING)(s) and s["progress"]["pos"] >= 5,
                                     what="the download under way")
        self.assertTrue(state["copy"]["visible"])
        self.assertFalse(state["retry"]["visible"])
        self.assertFalse(state["link"]["visible"])
        self.assertTrue(state["check"]["visible"])
        self.assertEqual(state["checked"], 1)
        self.assertEqual((state["progress"]["min"], state["progress"]["max"]), (0, 100))
        self.assertRegex(state["percent"]["text"], r"^\d+%$")
        self.shot("downloading.png", state)

        self.driver.clear_clipboard()
        self.assertTrue(self.driver.click("copy"))
        self.assertEqual(self.driver.clipboard(), self.link)
        got = wait_reports(self.vendor, 1)
        self.assertEqual(len(got), 1)
        self.assert_report(got[0], "OnBnClickedButtonCopy", "")

        self.assertTrue(self.driver.esc())
        result = run.wait(timeout=60)
        self.assertFalse(result["timed_out"])
        self.assertEqual(result["exit_code"], 0)
        self.assertFalse(self.driver.state()["found"])
        partial = self.download()
        self.assertTrue(os.path.exists(partial), "the partial download is gone")
        self.assertLess(os.path.getsize(partial), SLOW_BODY["body_size"])
        time.sleep(1)
        self.assertEqual([r["err_code"] for r in reports(self.vendor)], ["OnBnClickedButtonCopy"])

    def test_6_second_start(self):
        # While the first copy downloads, and while its dialog exists but is
        # not yet shown because its first version query is still under way.
        cases = [("download under way", {"body": version_reply()}),
                 ("first version query", {"body": version_reply(), "delay_ms": 4000})]
        for n, (case, version) in enumerate(cases):
            with self.subTest(case=case):
                if n:
                    self.fresh()
                self.serve_version(version)
                self.serve_installer(SLOW_BODY)
                first = self.start()
                if "delay_ms" in version:
                    deadline = time.time() + 30
                    while not self.vendor.requests(VERSION_PATH) and time.time() < deadline:
                        time.sleep(0.1)
                    self.assertTrue(self.vendor.requests(VERSION_PATH), "the first copy never asked")
                else:
                    self.driver.wait_for(on_screen(STATUS_DOWNLOADING), what="the first copy's download screen")
                requests_before = len(self.vendor.requests())

                second = self.start()
                result = second.wait(timeout=60)
                self.assertFalse(result["timed_out"])
                self.assertEqual(result["exit_code"], 0)
                self.assertEqual(self.driver.state()["count"], 1, "a second %s window" % CAPTION)
                self.assertTrue(first.running())
                self.assertEqual(len(self.vendor.requests()), requests_before)
                self.assertIn(b"downloader already exist.", read_file(os.path.join(self.folder, "VDDownloader.log")))

                self.driver.wait_for(on_screen(STATUS_DOWNLOADING), what="the first copy's download screen")
                self.assertTrue(self.driver.esc())
                self.assertEqual(first.wait(timeout=60)["exit_code"], 0)
                self.assertEqual(reports(self.vendor), [])

    def test_7_control_character_in_link_name(self):
        # The version reply's JSON can carry \u0000 and other control characters in a link.
        names = [("NUL first", "\x00.exe"), ("NUL after a name", "ab\x00.exe"),
                 ("unit separator", "a\x1fb.exe"), ("tab", "a\tb.exe")]
        for n, (case, name) in enumerate(names):
            with self.subTest(case=case):
                if n:
                    self.fresh()
                path = "/dl/odd/" + name
                self.serve_version({"body": version_reply(dict.fromkeys(LINKS, "https://www.vorlund.example" + path))})
                # WinHTTP sends the path up to a NUL, control characters percent-encoded.
                sent = urllib.parse.quote(path.split("\x00")[0])
                self.vendor.script(sent, [{"body_file": self.installers["unsigned"]}])
                run = self.start()
                self.driver.wait_for(on_screen(FAILURE_OPEN_INSTALLER), timeout=30, what="the launch failure screen")
                self.assertEqual(sorted(os.listdir(self.wine.downloads())), ["vorlund.exe"])
                self.assertEqual(read_file(self.download("vorlund.exe")), read_file(self.installers["unsigned"]))
                self.assertEqual([r["path"] for r in self.vendor.requests() if r["path"] != REPORT_PATH],
                                 [VERSION_PATH, sent])
                self.assertTrue(self.driver.esc())
                self.assertEqual(run.wait(timeout=60)["exit_code"], 0)

    def crash_a_thread_of_the_program(self, address):
        """Starts a thread in the running program at address; returns its exit code, the
        crash report's text and the crash lines of its log."""
        self.serve_version()
        self.serve_installer(SLOW_BODY)
        run = self.start()
        self.driver.wait_for(on_screen(STATUS_DOWNLOADING), what="the download screen")
        started = self.driver.call("crash-thread", "%x" % address)
        self.assertTrue(started["started"], started)
        result = run.wait(timeout=120)
        self.assertFalse(result["timed_out"])

        crashes = [r for r in reports(self.vendor) if r["err_code"] == "MyUnhandledExceptionFilter"]
        self.assertEqual(len(crashes), 1)
        extend = crashes[0]["extend"]
        self.assert_report(crashes[0], "MyUnhandledExceptionFilter", extend)
        self.assertTrue(extend.endswith(CRASH_INFO_END), extend)
        # The log keeps the commas that the report turns into blanks.
        lines = read_file(os.path.join(self.folder, "VDDownloader.log")).decode("latin-1").split("\r\n")
        crash_lines = [l for l in lines if l.startswith(CRASH_INFO_BEGIN)]
        self.assertEqual(len(crash_lines), 1, lines)
        self.assertEqual(crash_lines[0].replace(",", " "), extend)
        self.assertTrue(crash_lines[0].endswith(CRASH_INFO_END))
        return result["exit_code"], extend

    def test_8_crash_on_a_thread_of_the_program(self):
        exit_code, extend = self.crash_a_thread_of_the_program(UNMAPPED_ADDRESS)
        self.assertEqual(exit_code, STATUS_ACCESS_VIOLATION)
        self.assertRegex(extend, "^" + re.escape(CRASH_INFO_BEGIN) +
                         "ExceptionCode: c0000005#ExceptionFlags: 0#ExceptionAddress: %08X#"
                         "ExceptionRecord NumberParameters: 2#Parameter 0: 8#Parameter 1: %x#"
                         % (UNMAPPED_ADDRESS, UNMAPPED_ADDRESS))

    def test_9_uncaught_cpp_exception_in_the_program(self):
        # A thread that starts in std::terminate is what a C++ exception nobody
        # catches leads to.
        exit_code, extend = self.crash_a_thread_of_the_program(symbol_address(self.program, "std::terminate()"))
        self.assertEqual(exit_code, CPP_EXCEPTION)
        self.assertRegex(extend, "^" + re.escape(CRASH_INFO_BEGIN) +
                         "ExceptionCode: e06d7363#ExceptionFlags: 1#ExceptionAddress: [0-9A-F]{8}#"
                         "ExceptionRecord NumberParameters: 0#Frame pointer: ")

if __name__ == "__main__":
    unittest.main()
