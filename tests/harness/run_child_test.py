#!/usr/bin/env python3
"""run_child.exe gives Linux-side tests the whole exit code of a Windows program."""

import os
import subprocess
import unittest

WINE_RUN = os.environ["VD_WINE_RUN"]
RUN_CHILD = os.path.join(os.environ["VD_BINARY_DIR"], "tests", "harness", "run_child.exe")


def run_child(*args, timeout_ms=30000):
    out = subprocess.run([WINE_RUN, RUN_CHILD, str(timeout_ms)] + list(args), stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    return out.stdout.decode().strip()


class RunChildTest(unittest.TestCase):
    def test_exit_codes_arrive_whole(self):
        for code, expected in [("0", "0x00000000"), ("-1073741819", "0xC0000005"), ("259", "0x00000103")]:
            with self.subTest(code=code):
                self.assertEqual(run_child("cmd.exe", "/c", "exit " + code), "exit_code=" + expected)

    def test_timeout_ends_the_child(self):
        self.assertEqual(run_child("ping.exe", "-n", "30", "127.0.0.1", timeout_ms=500), "not ended")


if __name__ == "__main__":
    unittest.main()
