#!/usr/bin/env python3
"""Generates the demo's cached 17Lands reply for the recorded DSK Premier Draft.

Output (under data/demo/):
  ratings_DSK_PremierDraft.json   a 17Lands card_ratings reply for DSK PremierDraft, as the
                                  program's rating cache keeps one (the file name and the JSON
                                  list of rating records that the 17Lands client writes into
                                  the rating library folder). Every record holds the fourteen
                                  keys of a rating with all eight statistics: average seen and
                                  taken pick (ALSA, ATA), seen, played and in-hand game counts,
                                  play rate, in-hand (GIH) win rate and drawn improvement (IWD),
                                  rates as fractions.

The figures are the real DSK QuickDraft statistics of the shared rating data (no
PremierDraft export of DSK is available); they stand in for the PremierDraft reply so that
the demo shows what a player online sees. The export zeroes the rates of cards under 500
in-hand games, and the average seen and taken picks of rarely seen cards: those are null
here (a pick position is never 0), as a reply without them would have them.

Usage:
  tools/gen_demo_ratings.py [--real-dir DIR] [--out-dir DIR] [--check]
"""

from __future__ import annotations

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_builtin_data as builtin  # noqa: E402  (shared sources and writers)
import gen_rating_archives as archives  # noqa: E402  (the export reader)

OUTPUT = "data/demo/ratings_DSK_PremierDraft.json"
DSK_QUICKDRAFT = archives.IdKeyedSource("DSK", archives.ID_KEYED_SOURCES["DSK"].file, archives.Stats.ALL,
                                        "QuickDraft figures standing in for PremierDraft")


def build_demo_reply(sources: builtin.Sources) -> bytes:
    records = archives.build_id_keyed_archive(sources, DSK_QUICKDRAFT)
    for record in records:
        for average in ("avg_seen", "avg_pick"):
            if record[average] == 0:
                record[average] = None
    rated = sum(1 for record in records if record["ever_drawn_win_rate"] is not None)
    if rated < 200:
        raise builtin.SourceError(f"DSK: only {rated} cards with an in-hand win rate")
    return archives.archive_bytes(records)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--real-dir", type=pathlib.Path, default=None, help="the real public data folder")
    parser.add_argument("--out-dir", type=pathlib.Path, default=builtin.REPO_ROOT)
    parser.add_argument("--check", action="store_true", help="compare with the committed file instead of writing it")
    args = parser.parse_args(argv)
    sources = builtin.Sources(args.real_dir or builtin.default_real_dir())
    return builtin.write_or_check(args.out_dir, [(OUTPUT, lambda: build_demo_reply(sources))], args.check)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except builtin.SourceError as error:
        print(f"gen_demo_ratings: {error}", file=sys.stderr)
        sys.exit(2)
