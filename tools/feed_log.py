#!/usr/bin/env python3
"""Grows a game log the way the game does: appends a recorded log to a target file line by line.

Tests and the demo use it to play a real draft or match into the file Quor watches.

    tools/feed_log.py SOURCE TARGET [--rate N | --pace timestamps] [--speed X] [--max-gap S]
                      [--skip N] [--stop-after N] [--prepend FILE] [--truncate]

SOURCE may be gzip-compressed (".gz"). Lines are copied byte for byte (a last line without its line feed
is written without one). With --rate the feeder writes N lines a second; with --pace timestamps it waits
between the log's own timestamps (the "[UnityCrossThreadLogger]7/21/2026 9:14:03 PM" lines and the
"2026-07-22 21:38:14:" headers), divided by --speed and capped at --max-gap seconds, and writes the lines
without a timestamp at once. --skip leaves out the first N lines of SOURCE; --prepend writes the lines of
another file first (a join line, say).
"""

from __future__ import annotations

import argparse
import datetime as dt
import gzip
import itertools
import re
import sys
import time
from typing import BinaryIO, Callable, Iterable, Iterator, Optional

# "[UnityCrossThreadLogger]7/21/2026 9:14:03 PM" as the Windows client writes it (US locale).
US_STAMP = re.compile(rb"^\[UnityCrossThreadLogger\](\d{1,2})/(\d{1,2})/(\d{4}) (\d{1,2}):(\d{2}):(\d{2}) ?([AP]M)")
# "[UnityCrossThreadLogger]2026-07-22 21:38:14: ..." (year first, text after the time).
ISO_STAMP = re.compile(rb"^\[UnityCrossThreadLogger\](\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})")


def line_timestamp(line: bytes) -> Optional[float]:
    """Seconds since the epoch (naive, UTC) of a timestamped log line, or None."""
    m = US_STAMP.match(line)
    if m:
        month, day, year, hour, minute, second = (int(g) for g in m.groups()[:6])
        if hour == 12:
            hour = 0
        if m.group(7) == b"PM":
            hour += 12
        return _epoch(year, month, day, hour, minute, second)
    m = ISO_STAMP.match(line)
    if m:
        year, month, day, hour, minute, second = (int(g) for g in m.groups())
        return _epoch(year, month, day, hour, minute, second)
    return None


def _epoch(year: int, month: int, day: int, hour: int, minute: int, second: int) -> Optional[float]:
    try:
        stamp = dt.datetime(year, month, day, hour, minute, second, tzinfo=dt.timezone.utc)
    except ValueError:
        return None
    return stamp.timestamp()


def read_lines(path: str) -> Iterator[bytes]:
    """The file's lines with their line feeds, decompressing a ".gz" file."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as source:
        yield from source


def pauses(lines: Iterable[bytes], pace: str, rate: float, speed: float, max_gap: float) -> Iterator[tuple[float, bytes]]:
    """Pairs each line with the seconds to wait before writing it."""
    previous: Optional[float] = None
    for line in lines:
        if pace == "rate":
            yield 1.0 / rate, line
            continue
        stamp = line_timestamp(line)
        wait = 0.0
        if stamp is not None:
            if previous is not None and stamp > previous:
                wait = min((stamp - previous) / speed, max_gap)
            previous = stamp
        yield wait, line


def feed(lines: Iterable[bytes], target: BinaryIO, *, pace: str = "rate", rate: float = 20.0, speed: float = 1.0,
         max_gap: float = 5.0, stop_after: Optional[int] = None,
         sleep: Callable[[float], None] = time.sleep,
         keep_going: Callable[[], bool] = lambda: True) -> int:
    """Writes the lines to the open target, flushing each; returns how many were written.
    Stops early once keep_going answers False (checked before each line)."""
    written = 0
    for wait, line in pauses(lines, pace, rate, speed, max_gap):
        if stop_after is not None and written >= stop_after:
            break
        if wait > 0:
            sleep(wait)
        if not keep_going():
            break
        target.write(line)
        target.flush()
        written += 1
    return written


def process_runs(pid: int) -> bool:
    """Whether the process runs (a zombie not yet waited for counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except (OSError, IndexError):
        return False


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Append a recorded game log to a file line by line.")
    parser.add_argument("source", help="the recorded log (may end in .gz)")
    parser.add_argument("target", help="the file to grow (created when missing)")
    parser.add_argument("--pace", choices=["rate", "timestamps"], default="rate",
                        help="a fixed number of lines a second, or the log's own timestamps")
    parser.add_argument("--rate", type=float, default=20.0, help="lines a second with --pace rate (default 20)")
    parser.add_argument("--speed", type=float, default=1.0, help="how much faster than recorded with --pace timestamps")
    parser.add_argument("--max-gap", type=float, default=5.0, help="longest wait in seconds with --pace timestamps")
    parser.add_argument("--skip", type=int, default=0, help="leave out the first N lines of SOURCE")
    parser.add_argument("--stop-after", type=int, help="stop after this many lines of SOURCE")
    parser.add_argument("--prepend", help="a file whose lines are written first, at once")
    parser.add_argument("--truncate", action="store_true", help="empty the target before writing")
    parser.add_argument("--while-pid", type=int, help="stop as soon as the process with this id has ended")
    args = parser.parse_args(argv)
    if args.rate <= 0 or args.speed <= 0 or args.max_gap < 0:
        parser.error("--rate and --speed must be positive and --max-gap not negative")
    if args.skip < 0 or (args.stop_after is not None and args.stop_after < 0):
        parser.error("--skip and --stop-after must not be negative")

    keep_going = (lambda: process_runs(args.while_pid)) if args.while_pid is not None else (lambda: True)
    try:
        with open(args.target, "wb" if args.truncate else "ab") as target:
            if args.prepend:
                feed(read_lines(args.prepend), target, pace="timestamps", max_gap=0)
            lines = itertools.islice(read_lines(args.source), args.skip, None)
            count = feed(lines, target, pace=args.pace, rate=args.rate, speed=args.speed,
                         max_gap=args.max_gap, stop_after=args.stop_after, keep_going=keep_going)
    except OSError as error:
        print(f"feed_log: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    print(f"feed_log: wrote {count} lines to {args.target}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
