#!/usr/bin/env python3
"""Writes cached 17Lands replies of real sets for the draft advice quality benchmark.

For each set of the real id-keyed exports (the sets of gen_rating_archives), one file
ratings_<SET>_PremierDraft.json in the output folder: a JSON list of rating records with
all eight statistics, as the 17Lands client caches a reply (rates as fractions, null
below the export's 500-game floor, as gen_demo_ratings writes the demo's reply). The
benchmark (bench/draft_advice_quality_bench.cpp) reads the folder named by
QUOR_QUALITY_REPLIES.

Usage:
  tools/gen_quality_replies.py OUT_DIR [--real-dir DIR] [SET ...]
"""

from __future__ import annotations

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_builtin_data as builtin  # noqa: E402  (shared sources and writers)
import gen_rating_archives as archives  # noqa: E402  (the export reader)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir", type=pathlib.Path)
    parser.add_argument("sets", nargs="*", metavar="SET")
    parser.add_argument("--real-dir", type=pathlib.Path, default=None, help="the real public data folder")
    args = parser.parse_args(argv)
    sources = builtin.Sources(args.real_dir or builtin.default_real_dir())
    args.out_dir.mkdir(parents=True, exist_ok=True)
    for code in args.sets or sorted(archives.ID_KEYED_SOURCES):
        known = archives.ID_KEYED_SOURCES[code.upper()]
        source = archives.IdKeyedSource(known.set_code, known.file, archives.Stats.ALL, known.note)
        records = archives.build_id_keyed_archive(sources, source)
        for record in records:
            for average in ("avg_seen", "avg_pick"):
                if record[average] == 0:
                    record[average] = None
        (args.out_dir / f"ratings_{known.set_code}_PremierDraft.json").write_bytes(archives.archive_bytes(records))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
