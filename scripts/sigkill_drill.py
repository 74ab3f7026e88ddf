#!/usr/bin/env python3
"""The SIGKILL drill: Quor killed at random moments while the game log grows and the
histories are saved, round after round, must lose nothing.

    scripts/sigkill_drill.py [--rounds 20] [--seed N] [--keep]

Runs the real program on the browser backend ($QUOR_E2E_HOST, by default
build/tests/e2e/quor_e2e_host; build first with scripts/build.sh) on a temporary data
folder, inside a network namespace of its own (unshare -n) so that no request leaves the machine. Each round starts the
program, grows the log with one more copy of the real match room of tests/data/log
(its match id made unique per round, a rank line after it) at about 4,000 lines a
second, and kills the program with SIGKILL at a random moment of that; the log goes on
growing to the end of the room as the game would. After every kill it checks:

- matches.json and ranks.json, where they exist, parse as JSON lists;
- every match and rank point seen in them before the kill is still there;
- nothing was set aside as damaged (no "*.unreadable-*" file).

Every start must come up (its first line on standard output), and once it has replayed
the log its histories must hold every match the log holds. A last start after the
rounds checks all of them. Prints one line per round and a summary; exits 1 on any
failure.
"""

from __future__ import annotations

import argparse
import gzip
import json
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
HOST = Path(os.environ.get("QUOR_E2E_HOST", REPO / "build/tests/e2e/quor_e2e_host"))
ROOM = REPO / "tests/data/log/tabi-cat-room.log.gz"
ROOM_MATCH_ID = b"202d2b4e-725b-4dc9-b663-dbc51bb60ab4"
LINES_PER_SECOND = 4000
START_TIMEOUT = 60.0
# A report of the asan build on the program's standard error.
SANITIZER_REPORT = re.compile(r"^==\d+==ERROR: \w+Sanitizer|runtime error:")
REPLAY_TIMEOUT = 60.0


def rank_line(round_number: int) -> bytes:
    # The game's rank reply; the limited level moves every round so that each is a new point.
    level = round_number % 4 + 1
    tier = ["Bronze", "Silver", "Gold", "Platinum", "Diamond", "Mythic"][(round_number // 4) % 6]
    reply = {"constructedSeasonOrdinal": 91, "constructedClass": "Gold", "constructedLevel": 2,
             "limitedSeasonOrdinal": 91, "limitedClass": tier, "limitedLevel": level}
    return b"[UnityCrossThreadLogger]<== Rank_GetCombinedRankInfo " + json.dumps(reply, separators=(",", ":")).encode() + b"\n"


def match_id(round_number: int) -> bytes:
    return ROOM_MATCH_ID[:-12] + b"%012d" % round_number


def room_lines(room: bytes, round_number: int) -> list[bytes]:
    text = room.replace(ROOM_MATCH_ID, match_id(round_number))
    lines = text.splitlines(keepends=True)
    return lines + [rank_line(round_number)]


class Host:
    """The program, started in a network namespace of its own with stdin held open."""

    def __init__(self, profile: Path, log: Path):
        env = dict(os.environ, USERPROFILE=str(profile), HOME=str(profile), QUOR_LOG_PATH=str(log))
        for name in ("MTGA_DASHBOARD_OPEN", "QUOR_OVERLAY_DEBUG", "XDG_DATA_HOME", "XDG_CONFIG_HOME"):
            env.pop(name, None)
        isolate = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
        command = isolate + ["sh", "-c", 'ip link set lo up && exec "$@"', "sh", str(HOST)]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.stderr: list[str] = []
        self.drain = threading.Thread(target=self._drain_stderr, daemon=True)
        self.drain.start()

    def _drain_stderr(self) -> None:
        for line in self.process.stderr:
            self.stderr.append(line.decode(errors="replace").rstrip("\n"))

    def wait_ready(self) -> bool:
        """True once the program's first line (its window addresses) has come."""
        result: list[bytes] = []
        reader = threading.Thread(target=lambda: result.append(self.process.stdout.readline()), daemon=True)
        reader.start()
        reader.join(START_TIMEOUT)
        if not result or not result[0]:
            return False
        try:
            return "windows" in json.loads(result[0])
        except ValueError:
            return False

    def kill(self) -> None:
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()


def read_list(path: Path) -> tuple[list | None, str | None]:
    """The file's JSON list (None when there is no file), or an error text."""
    try:
        text = path.read_bytes()
    except FileNotFoundError:
        return None, None
    try:
        value = json.loads(text)
    except ValueError as error:
        return None, f"{path.name} does not parse: {error}"
    if not isinstance(value, list):
        return None, f"{path.name} is not a list"
    return value, None


def rank_key(point: dict) -> str:
    return json.dumps(point, sort_keys=True)


class Drill:
    def __init__(self, work: Path, rounds: int, rng: random.Random):
        self.profile = work / "profile"
        self.data = self.profile / "AppData/Roaming/Quor"
        self.log = work / "Player.log"
        self.rounds = rounds
        self.rng = rng
        self.room = gzip.decompress(ROOM.read_bytes())
        self.failures: list[str] = []
        self.seen_matches: set[str] = set()
        self.seen_ranks: set[str] = set()
        self.rooms_written = 0  # rooms whose every line is in the log
        self.profile.mkdir(parents=True)
        self.log.write_bytes(b"")

    def fail(self, text: str) -> None:
        self.failures.append(text)
        print(f"  FAIL: {text}", flush=True)

    def look(self, after_kill: bool) -> tuple[int, int]:
        """Checks the histories against what was seen before; remembers what is there now."""
        matches, error = read_list(self.data / "matches.json")
        if error:
            self.fail(error)
        ranks, error = read_list(self.data / "ranks.json")
        if error:
            self.fail(error)
        match_ids = {m.get("id") for m in matches or [] if isinstance(m, dict)}
        rank_keys = {rank_key(p) for p in ranks or [] if isinstance(p, dict)}
        if after_kill:
            lost = self.seen_matches - match_ids
            if lost:
                self.fail(f"matches recorded before the kill are gone: {sorted(lost)}")
            if self.seen_ranks - rank_keys:
                self.fail(f"{len(self.seen_ranks - rank_keys)} rank points recorded before the kill are gone")
            aside = sorted(p.name for p in self.data.glob("*.unreadable-*")) if self.data.exists() else []
            if aside:
                self.fail(f"files were set aside as damaged: {aside}")
        self.seen_matches |= match_ids
        self.seen_ranks |= rank_keys
        return len(match_ids), len(rank_keys)

    def feed(self, lines: list[bytes], stop_at: threading.Event) -> None:
        with open(self.log, "ab", buffering=0) as out:
            for index, line in enumerate(lines):
                out.write(line)
                if index % 40 == 39:
                    time.sleep(40 / LINES_PER_SECOND)
        stop_at.set()

    def wait_for_all_rooms(self, host: Host, label: str) -> None:
        """The replay at start records every match the log holds."""
        expected = {match_id(n).decode() for n in range(1, self.rooms_written + 1)}
        deadline = time.monotonic() + REPLAY_TIMEOUT
        while time.monotonic() < deadline:
            self.look(after_kill=False)
            if expected <= self.seen_matches:
                return
            if host.process.poll() is not None:
                break
            time.sleep(0.2)
        self.fail(f"{label}: the histories lack {sorted(expected - self.seen_matches)} after the replay")

    def run_round(self, number: int) -> None:
        started = time.monotonic()
        host = Host(self.profile, self.log)
        if not host.wait_ready():
            self.fail(f"round {number}: the program did not start: {host.stderr[-5:]}")
            host.kill()
            return
        self.wait_for_all_rooms(host, f"round {number}")

        lines = room_lines(self.room, number)
        done = threading.Event()
        feeder = threading.Thread(target=self.feed, args=(lines, done))
        feeder.start()
        # Somewhere while the room is written, or while its match and rank point are
        # read and saved (the log is polled every 500 ms).
        kill_after = self.rng.uniform(0.0, len(lines) / LINES_PER_SECOND + 1.2)
        deadline = time.monotonic() + kill_after
        while time.monotonic() < deadline:
            self.look(after_kill=False)
            time.sleep(0.01)
        host.kill()
        feeder.join()
        self.check_reports(host, f"round {number}")
        self.rooms_written = number
        matches, ranks = self.look(after_kill=True)
        print(f"round {number:2d}: killed {kill_after:5.2f} s into the room; matches.json {matches}, "
              f"ranks.json {ranks} entries; round took {time.monotonic() - started:5.1f} s", flush=True)

    def check_reports(self, host: Host, label: str) -> None:
        host.drain.join(5)  # the rest of its standard error
        for index, line in enumerate(host.stderr):
            if SANITIZER_REPORT.search(line):
                self.fail(f"{label}: the program reported: " + "\n".join(host.stderr[index:index + 30]))
                return

    def final_start(self) -> None:
        host = Host(self.profile, self.log)
        if not host.wait_ready():
            self.fail(f"the last start did not come up: {host.stderr[-5:]}")
            host.kill()
            return
        self.wait_for_all_rooms(host, "last start")
        host.process.stdin.close()
        try:
            host.process.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("the last start did not end when its input closed")
            host.kill()
        self.check_reports(host, "last start")
        matches, ranks = self.look(after_kill=True)
        if matches != self.rounds:
            self.fail(f"matches.json holds {matches} matches, not {self.rounds}")
        if ranks < self.rounds:
            self.fail(f"ranks.json holds {ranks} points, fewer than {self.rounds}")
        print(f"last start: matches.json {matches}, ranks.json {ranks} entries", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if not HOST.exists():
        print(f"no {HOST}: run scripts/build.sh first", file=sys.stderr)
        return 2
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 30)
    print(f"SIGKILL drill: {args.rounds} rounds, seed {seed}", flush=True)
    work = Path(tempfile.mkdtemp(prefix="quor-sigkill-"))
    try:
        drill = Drill(work, args.rounds, random.Random(seed))
        began = time.monotonic()
        for number in range(1, args.rounds + 1):
            drill.run_round(number)
        drill.final_start()
        verdict = "PASSED" if not drill.failures else f"FAILED ({len(drill.failures)} failures)"
        print(f"{verdict} in {time.monotonic() - began:.0f} s", flush=True)
        return 0 if not drill.failures else 1
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
