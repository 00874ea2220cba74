"""One real run of WinVdDownloader.exe against the local fake vendor, narrated.

Called by scripts/demo once the build, the prefix and the fake vendor are up.
It serves a freshly signed stand-in installer and a version reply pointing at
it, runs the unchanged program, samples its dialog while it runs (saving a PNG
of each new screen when the display is our own Xvfb), and then prints the
screens passed, the reports the vendor received, the downloaded file and the
exit code.
"""

import argparse
import hashlib
import os
import shutil
import sys
import time

from acceptance_lib import (LINKS, VERSION_PATH, Driver, FakeVendor, Wine, decode_report, link_path, read_file,
                            screenshot, sign_installer, version_reply)


def screen_line(state):
    """What the user reads: the status line and, on a failure screen, the link and buttons."""
    parts = [state["status"]["text"]]
    if state["link"]["visible"]:
        parts.append("link " + state["link"]["text"])
    buttons = [label for name, label in (("retry", "Retry"), ("copy", "Copy link")) if state[name]["visible"]]
    if buttons:
        parts.append("buttons " + ", ".join(buttons))
    return " | ".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary-dir", required=True)
    ap.add_argument("--screenshots", help="folder for a PNG of each screen (when on our own Xvfb)")
    ap.add_argument("--program", help="the executable to run (default: the build's WinVdDownloader.exe)")
    ap.add_argument("--timeout", type=int, default=300, help="seconds before the run is ended")
    a = ap.parse_args()

    wine = Wine(binary_dir=a.binary_dir)
    wine.warm()
    driver = Driver(wine, os.path.join(a.binary_dir, "tests", "vd_driver.exe"))
    vendor = FakeVendor(wine.port_base)

    # The installer the vendor serves: our stand-in, signed now with the test certificate.
    work = os.path.join(wine.state_dir, "demo")
    os.makedirs(work, exist_ok=True)
    installer = sign_installer(wine, os.path.join(work, "VorlundSetup.exe"))

    x64 = os.path.isdir(os.path.join(wine.prefix, "drive_c", "windows", "syswow64"))
    link = LINKS["downloadUrl32"] if not x64 else LINKS["downloadUrl64New" if wine.os_text() == "win10"
                                                         else "downloadUrl64Old"]
    vendor.reset()
    vendor.script(VERSION_PATH, [{"body": version_reply()}])
    # A steady pace, so that the progress can be watched for a few seconds.
    size = os.path.getsize(installer)
    chunk = max(size // 40, 4096)
    for each in LINKS.values():
        vendor.script(link_path(each), [{"body_file": installer, "throttle": {"chunk": chunk, "pause_ms": 120}}])

    # The program in a folder of its own, so that its log lands there.
    folder = os.path.join(wine.prefix, "drive_c", "vorlund-demo")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    exe = os.path.join(folder, "WinVdDownloader.exe")
    shutil.copyfile(a.program or os.path.join(a.binary_dir, "WinVdDownloader.exe"), exe)
    # The prefix is the build's own (never the user's folders): start from an empty Downloads.
    downloads = wine.downloads()
    if os.path.islink(downloads):
        os.unlink(downloads)
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)

    display_file = os.path.join(wine.state_dir, "display")
    own_display = os.path.exists(display_file) and read_file(display_file).decode().strip() == wine.display
    shots = a.screenshots if own_display else None
    print("demo: display %s%s" % (wine.display or "(none)", " (our Xvfb: saving screenshots)" if shots else ""))
    print("demo: starting %s" % wine.windows_path(exe))
    run = driver.start(exe, timeout_ms=a.timeout * 1000)
    screens = []  # [screen line, percent texts seen]
    while run.running():
        state = driver.state()
        if state.get("found") and state.get("visible") and state.get("stable"):
            line = screen_line(state)
            if not screens or screens[-1][0] != line:
                screens.append([line, []])
                print("  screen: " + line)
                if shots:
                    name = os.path.join(shots, "demo-%d.png" % len(screens))
                    if screenshot(wine, state["rect"], name):
                        print("          saved " + name)
            if state["progress"]["visible"]:
                percents = screens[-1][1]
                if not percents or percents[-1] != state["percent"]["text"]:
                    percents.append(state["percent"]["text"])
        time.sleep(0.1)
    result = run.wait()
    # The shell starts the installer on its own; give it a moment to leave its proof.
    deadline = time.time() + 15
    while time.time() < deadline and not any(n.endswith(".ran") for n in os.listdir(downloads)):
        time.sleep(0.2)

    print()
    print("Screens passed:")
    for n, (line, percents) in enumerate(screens, 1):
        progress = "  (progress %s)" % " ".join(percents) if percents else ""
        print("  %d. %s%s" % (n, line, progress))
    print("Requests the vendor received:")
    for record in vendor.requests():
        print("  %s https://%s%s" % (record["method"], record["host"], record["path"]))
        if record["path"] == "/error/error_report":
            report = decode_report(record)
            print("      report %s: %s" % (report["err_code"], report["extend"] or '""'))
            print("      nick %s  version %s  platform %s" % (report["nick"], report["version"], report["platform"]))
    print("Downloaded into %s:" % wine.windows_path(downloads))
    for name in sorted(os.listdir(downloads)):
        path = os.path.join(downloads, name)
        if name.endswith(".ran"):
            print("  %s  written by the installer when it ran: %s" % (name, read_file(path).decode("utf-8").strip()))
        else:
            same = " (the file the vendor served)" if read_file(path) == read_file(installer) else ""
            print("  %s  %d bytes  sha256 %s%s" % (name, os.path.getsize(path),
                                                   hashlib.sha256(read_file(path)).hexdigest(), same))
    log = os.path.join(folder, "VDDownloader.log")
    lines = read_file(log).decode("latin-1").splitlines() if os.path.exists(log) else []
    print("Log file %s: %s" % (wine.windows_path(log), "%d line(s)" % len(lines) if lines else "no lines"))
    for line in lines:
        print("  " + line)
    closed = driver.close_explorer()
    if closed:
        print("Closed %d Explorer window(s) the program opened on the download." % closed)
    code = result["exit_code"]
    print("Exit code: %d (0x%08X)%s" % (code, code, "  (ended by the demo: timed out)" if result["timed_out"] else ""))
    return 0 if code == 0 and not result["timed_out"] else 1


if __name__ == "__main__":
    sys.exit(main())
