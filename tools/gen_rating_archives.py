#!/usr/bin/env python3
"""Generates the built-in 17Lands rating archives and the built-in rating-source policy.

Outputs (under data/ratings/):
  archives/<SET>.json   one archive per set that has real Arena-id keyed data: a JSON list
                        of 17Lands rating records, every record with the fourteen keys
                        mtga_id, name, color, rarity, url, types, avg_seen, avg_pick,
                        seen_count, game_count, ever_drawn_game_count, play_rate,
                        ever_drawn_win_rate, drawn_improvement_win_rate (null where the
                        archive does not carry the statistic), sorted by mtga_id,
                        two-blank indentation, CR LF line ends.
  source_policy.json    the built-in source policy; its two digests are the SHA-256 of the
                        LCI and HOB archive files, the raw exports of those snapshots.

Usage:
  tools/gen_rating_archives.py [--real-dir DIR] [--out-dir DIR] [--check] [TARGET ...]

Targets: one per archive set (blb, dsk, ...), and policy. Without TARGET every target
is generated; --check compares with the committed files instead of writing them.

Statistics each archive carries (the rest are null in every record):
  - HOB: all eight (average seen and taken pick, seen, played and in-hand game counts,
    play rate, in-hand win rate, drawn improvement). The source zeroes rates of cards
    under 500 in-hand games; those rates are written as null, not as 0.
  - LCI: the in-hand game count and win rate (17Lands public game data, first 28 days,
    by card name, joined to the LCI Arena ids of gen_builtin_data.lci_draft_cards).
    The source has no games-played count and no drawn improvement. Draft cards below the
    source's 500-game floor keep their identity with every statistic null.
  - Every other set: the three counts (seen, played, in hand). OTJ and MKM come from an
    older export without a seen count, so theirs is null.

Sets of the archive table without real Arena-id data get no archive file (the program
keeps their table row with an empty list): WOE, LTR and DFT have names without ids,
ECL has no data at all.
"""

from __future__ import annotations

import argparse
import csv
import dataclasses
import gzip
import io
import json
import pathlib
import sys
from typing import Callable

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_builtin_data as builtin  # noqa: E402  (shared sources and writers)

REPO_ROOT = builtin.REPO_ROOT
ARCHIVE_DIR = "data/ratings/archives"
POLICY_FILE = "data/ratings/source_policy.json"

COLOR_ORDER = "WUBRG"


class Stats:
    """Which optional statistics an archive carries."""

    COUNTS = ("seen_count", "game_count", "ever_drawn_game_count")
    ALL = ("avg_seen", "avg_pick", "seen_count", "game_count", "ever_drawn_game_count", "play_rate",
           "ever_drawn_win_rate", "drawn_improvement_win_rate")


OPTIONAL_KEYS = Stats.ALL


@dataclasses.dataclass(frozen=True)
class IdKeyedSource:
    set_code: str
    file: str
    stats: tuple  # the statistics written; the others are null
    note: str  # how the source differs from a PremierDraft export, for the attribution


ID_KEYED_SOURCES = {
    "BLB": IdKeyedSource("BLB", "ratings/unrealities_gh-pages/BLB_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "DSK": IdKeyedSource("DSK", "ratings/Olld47_gh-pages/DSK_QuickDraft_All_Data.json.gz", Stats.COUNTS,
                         "QuickDraft counts"),
    "EOE": IdKeyedSource("EOE", "ratings/unrealities_gh-pages/EOE_QuickDraft_All_Data.json.gz", Stats.COUNTS,
                         "QuickDraft counts"),
    "FDN": IdKeyedSource("FDN", "ratings/unrealities_gh-pages/FDN_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "FIN": IdKeyedSource("FIN", "ratings/unrealities_gh-pages/FIN_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "HOB": IdKeyedSource("HOB", "ratings/Olld47_gh-pages/HOB_PremierDraft_All_Data.json.gz", Stats.ALL, ""),
    "MKM": IdKeyedSource("MKM", "ratings/unrealities_tests/MKM_PremierDraft_Data_2024_5_3.json.gz", Stats.COUNTS,
                         "older export without a seen count"),
    "MSH": IdKeyedSource("MSH", "ratings/unrealities_gh-pages/MSH_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "OTJ": IdKeyedSource("OTJ", "ratings/unrealities_tests/OTJ_PremierDraft_Data_2024_5_3.json.gz", Stats.COUNTS,
                         "older export without a seen count"),
    "SOS": IdKeyedSource("SOS", "ratings/unrealities_gh-pages/SOS_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "TDM": IdKeyedSource("TDM", "ratings/unrealities_gh-pages/TDM_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "TLA": IdKeyedSource("TLA", "ratings/unrealities_gh-pages/TLA_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
    "TMT": IdKeyedSource("TMT", "ratings/unrealities_gh-pages/TMT_PremierDraft_All_Data.json.gz", Stats.COUNTS, ""),
}

LCI_GIH_FILE = "ratings/forecast_gih_28d/LCI_gih_28d.reduced.csv"

# The export zeroes the rates of cards under this many in-hand games.
RATE_FLOOR_GAMES = 500


# --------------------------------------------------------------------------------------
# Record building


def empty_record(arena_id: int, name: str, colors, rarity: str, url: str, type_text: str) -> dict:
    record = {
        "mtga_id": arena_id,
        "name": name,
        "color": "".join(c for c in COLOR_ORDER if c in colors),
        "rarity": rarity,
        "url": url,
        "types": [type_text] if type_text else [],
    }
    for key in OPTIONAL_KEYS:
        record[key] = None
    return record


def fraction(percent: float) -> float:
    """A percentage of the export as a fraction, without binary noise."""
    return round(percent / 100.0, 6)


def type_text(card: dict) -> str:
    """One type line in the service's form: "Creature - Rabbit Warrior"."""
    text = " ".join(card.get("types", []))
    subtypes = card.get("subtypes", [])
    if subtypes:
        text += " - " + " ".join(subtypes)
    return text


def id_keyed_statistics(all_decks: dict) -> dict:
    """Every statistic the export gives for one card (both export layouts)."""
    if "samples" in all_decks:
        in_hand = int(all_decks["samples"])
        values = {
            "seen_count": int(all_decks["seen_count"]),
            "game_count": int(all_decks["game_count"]),
            "ever_drawn_game_count": in_hand,
            "avg_seen": float(all_decks["alsa"]),
            "avg_pick": float(all_decks["ata"]),
            "play_rate": fraction(all_decks["play_rate"]),
        }
    else:  # the older layout: games played "ngp", games in hand "gih", no seen count
        in_hand = int(all_decks["gih"])
        values = {
            "game_count": int(all_decks["ngp"]),
            "ever_drawn_game_count": in_hand,
            "avg_seen": float(all_decks["alsa"]),
            "avg_pick": float(all_decks["ata"]),
        }
    rates_known = in_hand >= RATE_FLOOR_GAMES and all_decks["gihwr"] > 0
    values["ever_drawn_win_rate"] = fraction(all_decks["gihwr"]) if rates_known else None
    values["drawn_improvement_win_rate"] = fraction(all_decks["iwd"]) if rates_known else None
    return values


def has_games(all_decks: dict) -> bool:
    return any(all_decks.get(key, 0) > 0 for key in ("samples", "game_count", "seen_count", "ngp", "gih"))


def build_id_keyed_archive(sources: builtin.Sources, source: IdKeyedSource) -> list:
    export = json.loads(gzip.decompress(sources.raw(source.file)).decode("utf-8"))
    records = []
    for key, card in export["card_ratings"].items():
        all_decks = card["deck_colors"]["All Decks"]
        if not has_games(all_decks):
            continue  # listed by the export (reprints, basic lands) but never drafted
        images = card.get("image") or [""]
        record = empty_record(int(key), card["name"], card.get("colors", []), card["rarity"], images[0],
                              type_text(card))
        statistics = id_keyed_statistics(all_decks)
        for stat in source.stats:
            record[stat] = statistics.get(stat)
        records.append(record)
    records.sort(key=lambda record: record["mtga_id"])
    return records


def lci_image_url(scryfall_id: str) -> str:
    """The card service's image address of a printing, from its id."""
    return f"https://cards.scryfall.io/large/front/{scryfall_id[0]}/{scryfall_id[1]}/{scryfall_id}.jpg"


def build_lci_archive(sources: builtin.Sources) -> list:
    rows = list(csv.DictReader(io.StringIO(sources.raw(LCI_GIH_FILE).decode("utf-8"))))
    games_by_name = {row["card_name"]: (int(row["gih_games"]), int(row["gih_wins"])) for row in rows}
    extract = {entry["arena_id"]: entry for entry in sources.json(builtin.LCI_ARENA_EXTRACT_FILE)["cards"]}

    records = []
    for card in builtin.lci_draft_cards(sources).cards:
        entry = extract[card.arena_id]
        front = card.faces[0]
        front_type = front["type"].replace("\u2014", "-")
        record = empty_record(card.arena_id, card.name, entry["colors"], entry["rarity"],
                              lci_image_url(entry["scryfall_id"]), front_type)
        counts = games_by_name.get(front.get("faceName", front["name"]))
        if counts is not None:
            games, wins = counts
            record["ever_drawn_game_count"] = games
            record["ever_drawn_win_rate"] = wins / games
        records.append(record)
    records.sort(key=lambda record: record["mtga_id"])

    matched = sum(1 for record in records if record["ever_drawn_game_count"] is not None)
    basics = {"Plains", "Island", "Swamp", "Mountain", "Forest"}
    expected = sum(1 for name in games_by_name if name not in basics)
    if matched != expected:
        raise builtin.SourceError(f"LCI: {expected} non-basic rows in the source, {matched} joined to Arena ids")
    return records


def archive_bytes(records: list) -> bytes:
    ids = [record["mtga_id"] for record in records]
    if len(set(ids)) != len(ids):
        raise builtin.SourceError("an archive lists one Arena id twice")
    return builtin.pretty_json_crlf(records)


# --------------------------------------------------------------------------------------
# The built-in source policy


def build_policy(sources: builtin.Sources) -> bytes:
    lci = archive_bytes(build_lci_archive(sources))
    hob = archive_bytes(build_id_keyed_archive(sources, ID_KEYED_SOURCES["HOB"]))
    policy = {
        "version": 1,
        "default": "deny",
        "entries": [
            {
                "source": "17lands",
                "source_id": "17lands",
                "snapshot": "public-datasets-lci-premierdraft-2023-12-27",
                "set": "LCI",
                "format": "PremierDraft",
                "content_sha256": builtin.sha256_hex(lci),
                "capabilities": ["ingest", "derive_score", "evaluate", "redistribute_derived", "quote_notes"],
            },
            {
                "source": "17lands",
                "source_id": "17lands",
                "snapshot": "public-datasets-hob-premierdraft-2026-09-03",
                "set": "HOB",
                "format": "PremierDraft",
                "content_sha256": builtin.sha256_hex(hob),
                "valid_from": "2026-09-03",
                "capabilities": ["ingest", "derive_score", "evaluate", "redistribute_derived", "redistribute_raw",
                                 "quote_notes"],
            },
        ],
    }
    return builtin.pretty_json_crlf(policy)


# --------------------------------------------------------------------------------------
# Driver


@dataclasses.dataclass(frozen=True)
class Target:
    output: str
    build: Callable[[builtin.Sources], bytes]


def _id_keyed_target(set_code: str) -> Target:
    source = ID_KEYED_SOURCES[set_code]
    return Target(f"{ARCHIVE_DIR}/{set_code}.json",
                  lambda sources: archive_bytes(build_id_keyed_archive(sources, source)))


TARGETS: dict[str, Target] = {code.lower(): _id_keyed_target(code) for code in ID_KEYED_SOURCES}
TARGETS["lci"] = Target(f"{ARCHIVE_DIR}/LCI.json", lambda sources: archive_bytes(build_lci_archive(sources)))
TARGETS["policy"] = Target(POLICY_FILE, build_policy)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("targets", nargs="*", metavar="TARGET", help=", ".join(sorted(TARGETS)))
    parser.add_argument("--real-dir", type=pathlib.Path, default=None, help="the real public data folder")
    parser.add_argument("--out-dir", type=pathlib.Path, default=REPO_ROOT)
    parser.add_argument("--check", action="store_true", help="compare with the files instead of writing them")
    args = parser.parse_args(argv)

    unknown = [name for name in args.targets if name not in TARGETS]
    if unknown:
        parser.error("unknown target: " + ", ".join(unknown))

    sources = builtin.Sources(args.real_dir or builtin.default_real_dir())
    targets = [TARGETS[name] for name in args.targets or sorted(TARGETS)]
    outputs = [(target.output, lambda target=target: target.build(sources)) for target in targets]
    return builtin.write_or_check(args.out_dir, outputs, args.check)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except builtin.SourceError as error:
        print(f"gen_rating_archives: {error}", file=sys.stderr)
        sys.exit(2)
