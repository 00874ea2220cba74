#!/usr/bin/env python3
"""The test prefix keeps every user folder inside itself: no link into a home."""

import glob
import os
import unittest

PREFIX = os.environ["WINEPREFIX"]
FOLDERS = ["Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"]


class PrefixTest(unittest.TestCase):
    def test_user_folders_are_real_folders_inside_the_prefix(self):
        users = [u for u in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*"))
                 if os.path.basename(u) != "Public"]
        self.assertTrue(users)
        for user in users:
            for name in FOLDERS:
                path = os.path.join(user, name)
                with self.subTest(path=path):
                    self.assertFalse(os.path.islink(path))
                    self.assertTrue(os.path.isdir(path))
                    self.assertTrue(os.path.realpath(path).startswith(os.path.realpath(PREFIX) + os.sep))


if __name__ == "__main__":
    unittest.main()
