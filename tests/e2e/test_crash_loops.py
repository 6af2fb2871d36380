"""A few rounds of the crash and fault loops (crashloop.py; ./scripts/crashloop runs many): kill -9 during
page writes, around a store flush, during the game folder's copy and during the erase ordered by the remote
configuration, and a full data folder during the copy and during a flush. Nothing whose flush was reported
done is lost, the store file passes its integrity check, and no half-copied folder is marked prepared."""
import os
import random
import shutil
import tempfile
import unittest

from crashloop import Loop, make_game

BIN = os.environ.get("PELMO_BIN", "pelmo")


class CrashLoops(unittest.TestCase):
    def loop(self):
        work = tempfile.mkdtemp(prefix="pelmo-crash-")
        self.addCleanup(shutil.rmtree, work, True)
        seed = random.randrange(1 << 30)
        print("seed %d" % seed)  # the kill moments are random; the seed tells which ones a failure saw
        return Loop(BIN, work, random.Random(seed), print), work

    def small_game(self, work):
        return make_game(os.path.join(work, "game"), files=800, big_files=2, big_mb=4)

    def test_kills_during_page_writes_keep_every_value_reported_flushed(self):
        loop, _ = self.loop()
        loop.page_writes(2, big=False)

    def test_kills_around_the_flush_of_large_values_keep_every_value_reported_flushed(self):
        loop, _ = self.loop()
        loop.page_writes(2, big=True)

    def test_kills_during_the_copy_never_leave_a_half_copied_folder_marked_prepared(self):
        loop, work = self.loop()
        loop.copy(2, self.small_game(work))

    def test_kills_during_the_ordered_erase_leave_all_or_nothing(self):
        loop, _ = self.loop()
        loop.erase(2)

    def test_a_full_data_folder_during_the_copy_and_a_flush_is_logged_and_loses_nothing(self):
        loop, work = self.loop()
        skipped = loop.diskfull(self.small_game(work))
        if skipped:
            self.skipTest(skipped)


if __name__ == "__main__":
    unittest.main()
