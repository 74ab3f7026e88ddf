"""Tests of the log feeder: timestamps, pacing, byte-exact copies and its command line."""

import gzip
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import feed_log  # noqa: E402


class LineTimestamp(unittest.TestCase):
    def test_forms(self):
        cases = [
            (b"[UnityCrossThreadLogger]7/21/2026 9:14:03 PM\n", "2026-07-21 21:14:03"),
            (b"[UnityCrossThreadLogger]7/21/2026 12:00:00 AM\n", "2026-07-21 00:00:00"),
            (b"[UnityCrossThreadLogger]7/21/2026 12:30:00 PM\n", "2026-07-21 12:30:00"),
            (b"[UnityCrossThreadLogger]2026-07-22 21:38:14: Match to X\n", "2026-07-22 21:38:14"),
            (b"[UnityCrossThreadLogger]13/40/2026 9:14:03 PM\n", None),
            (b"[UnityCrossThreadLogger]Draft.Notify {}\n", None),
            (b"7/21/2026 9:14:03 PM\n", None),
        ]
        import datetime as dt
        for line, expected in cases:
            with self.subTest(line=line):
                got = feed_log.line_timestamp(line)
                if expected is None:
                    self.assertIsNone(got)
                else:
                    self.assertEqual(dt.datetime.fromtimestamp(got, dt.timezone.utc).strftime("%Y-%m-%d %H:%M:%S"),
                                     expected)


class Feed(unittest.TestCase):
    LOG = [
        b"[UnityCrossThreadLogger]7/21/2026 9:00:00 PM\n",
        b"first\n",
        b"[UnityCrossThreadLogger]7/21/2026 9:00:04 PM\n",
        b"second\n",
        b"[UnityCrossThreadLogger]7/21/2026 9:00:02 PM\n",  # a clock step backwards waits nothing
        b"[UnityCrossThreadLogger]7/21/2026 9:10:00 PM\n",
        b"last without line feed",
    ]

    def run_feed(self, **options):
        waits, out = [], io.BytesIO()
        count = feed_log.feed(self.LOG, out, sleep=waits.append, **options)
        return count, waits, out.getvalue()

    def test_timestamp_pace_divides_by_speed_and_caps_gaps(self):
        count, waits, data = self.run_feed(pace="timestamps", speed=2.0, max_gap=3.0)
        self.assertEqual(count, len(self.LOG))
        self.assertEqual(waits, [2.0, 3.0])
        self.assertEqual(data, b"".join(self.LOG))

    def test_rate_pace_and_stop_after(self):
        count, waits, data = self.run_feed(pace="rate", rate=4.0, stop_after=3)
        self.assertEqual(count, 3)
        self.assertEqual(waits, [0.25, 0.25, 0.25])
        self.assertEqual(data, b"".join(self.LOG[:3]))


class CommandLine(unittest.TestCase):
    def test_prepend_gzip_source_and_truncate(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "game.log.gz")
            with gzip.open(source, "wb") as f:
                f.write(b"a\nb\n\xff\xfe binary\n")
            join = os.path.join(folder, "join.log")
            with open(join, "wb") as f:
                f.write(b"join\n")
            target = os.path.join(folder, "Player.log")
            with open(target, "wb") as f:
                f.write(b"old\n")
            self.assertEqual(feed_log.main([source, target, "--rate", "1000"]), 0)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"old\na\nb\n\xff\xfe binary\n")
            self.assertEqual(feed_log.main([source, target, "--rate", "1000", "--truncate", "--prepend", join,
                                            "--stop-after", "2"]), 0)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"join\na\nb\n")
            self.assertEqual(feed_log.main([source, target, "--rate", "1000", "--skip", "2"]), 0)
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"join\na\nb\n\xff\xfe binary\n")

    def test_stops_once_the_watched_process_has_ended(self):
        import subprocess
        import time
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "game.log")
            with open(source, "wb") as f:
                f.write(b"a\nb\n")
            target = os.path.join(folder, "Player.log")
            ended = subprocess.Popen(["true"])
            for _ in range(100):  # ended, not yet waited for: a zombie
                if not feed_log.process_runs(ended.pid):
                    break
                time.sleep(0.02)
            for pid, expected in ((os.getpid(), b"a\nb\n"), (ended.pid, b"")):
                self.assertEqual(feed_log.main([source, target, "--rate", "1000", "--truncate",
                                                "--while-pid", str(pid)]), 0)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), expected, pid)
            ended.wait()
            self.assertFalse(feed_log.process_runs(ended.pid))

    def test_missing_source_fails_clearly(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(feed_log.main([os.path.join(folder, "none.log"), os.path.join(folder, "t.log")]), 1)

    def test_bad_rate_is_refused(self):
        with self.assertRaises(SystemExit):
            feed_log.main(["a", "b", "--rate", "0"])


if __name__ == "__main__":
    unittest.main()
