#!/usr/bin/env python3
"""Generates the program's built-in data files from real public card data.

Every built-in file that holds card ids or names is produced here, from the same
source files and through the same extraction functions, so that all built-in data
agrees on which Arena id is which card.

Usage:
  tools/gen_builtin_data.py [--real-dir DIR] [--out-dir DIR] [--check] [TARGET ...]

Without TARGET every target is generated. --check regenerates in memory and
fails when a committed file differs from what the sources give.

Targets:
  lci-facts   data/lci/facts_bundle.json: static facts of the LCI draft cards
  lci-meta    data/lci/card_metadata.json: type line, rules text and mana value of
              the LCI draft cards, the table the advisor compiles in
  dsk-seed    tests/data/cards/dsk_card_seed.jsonl.gz: a card seed file of the DSK
              cards (names, mana costs, types), which the demo and the end-to-end
              tests lay beside the card cache of a machine without the game

To add a target, write a function that takes the Sources and returns the file's
bytes, and list it in TARGETS.
"""

from __future__ import annotations

import argparse
import collections
import dataclasses
import gzip
import hashlib
import json
import pathlib
import sys
from typing import Callable

REPO_ROOT = pathlib.Path(__file__).resolve().parent.parent


def default_real_dir() -> pathlib.Path:
    """The nearest shared/data/real beside the repository or one of its parent folders."""
    for folder in REPO_ROOT.parents:
        candidate = folder / "shared" / "data" / "real"
        if candidate.is_dir():
            return candidate
    return REPO_ROOT.parent / "shared" / "data" / "real"


LCI_MTGJSON_FILE = "lci/LCI_mtgjson_5.2.2_20231117.json"
LCI_ARENA_EXTRACT_FILE = "lci/LCI_arena_cards.derived.json"


class SourceError(Exception):
    """The source data does not have the shape the generators rely on."""


# --------------------------------------------------------------------------------------
# Sources


class Sources:
    """Reads each source file once, on first use."""

    def __init__(self, real_dir: pathlib.Path):
        self.real_dir = real_dir
        self._cache: dict[str, object] = {}

    def raw(self, relative: str) -> bytes:
        key = "raw:" + relative
        if key not in self._cache:
            path = self.real_dir / relative
            if not path.is_file():
                raise SourceError(f"missing source file {path}")
            self._cache[key] = path.read_bytes()
        return self._cache[key]  # type: ignore[return-value]

    def json(self, relative: str):
        key = "json:" + relative
        if key not in self._cache:
            self._cache[key] = json.loads(self.raw(relative).decode("utf-8"))
        return self._cache[key]


# --------------------------------------------------------------------------------------
# LCI card identities: the one place that decides which Arena ids are LCI draft cards
# and what each is called. Every LCI generator goes through lci_draft_cards.


@dataclasses.dataclass(frozen=True)
class LciCard:
    arena_id: int
    name: str  # face names joined with " // " for a card with two faces
    faces: tuple  # the set file's face objects, front first


@dataclasses.dataclass(frozen=True)
class LciExclusion:
    arena_id: int
    name: str
    collector_number: str
    reason: str


@dataclasses.dataclass(frozen=True)
class LciCardList:
    cards: tuple  # LciCard, by Arena id ascending
    excluded: tuple  # LciExclusion, by Arena id ascending


def _exclusion_reason(front: dict) -> str | None:
    """Why an Arena printing is not one of the set's draft cards, or None when it is."""
    if "Basic" in front.get("supertypes", []):
        return "basic land: the same card in every set, not one of the set's own cards"
    if "default" not in front.get("boosterTypes", []):
        promo = ", ".join(front.get("promoTypes", [])) or "no booster"
        return f"alternate printing outside the regular boosters ({promo})"
    return None


def lci_draft_cards(sources: Sources) -> LciCardList:
    """The LCI cards that the game shows in drafts, one per Arena id, with their names.

    Faces come from the set file, grouped by Arena id and ordered front first. The
    one-entry-per-Arena-id extract is read as a cross-check: both files must agree on
    the ids, names, layouts and rarities, or generation stops.
    """
    set_file = sources.json(LCI_MTGJSON_FILE)
    faces_by_id: dict[int, list] = collections.defaultdict(list)
    for card in set_file["data"]["cards"]:
        arena_id = card.get("identifiers", {}).get("mtgArenaId")
        if arena_id is not None:
            faces_by_id[int(arena_id)].append(card)

    extract = {entry["arena_id"]: entry for entry in sources.json(LCI_ARENA_EXTRACT_FILE)["cards"]}
    if set(extract) != set(faces_by_id):
        raise SourceError("the set file and the Arena extract list different Arena ids")

    cards, excluded = [], []
    for arena_id in sorted(faces_by_id):
        faces = sorted(faces_by_id[arena_id], key=lambda face: face.get("side", "a"))
        front = faces[0]
        if len(faces) > 2 or (len(faces) == 2 and [f.get("side") for f in faces] != ["a", "b"]):
            raise SourceError(f"Arena id {arena_id}: unexpected faces")
        name = front["name"]
        if len(faces) == 2 and name != " // ".join(face["faceName"] for face in faces):
            raise SourceError(f"Arena id {arena_id}: card name does not join its face names")
        entry = extract[arena_id]
        for field, value in (("name", name), ("layout", front["layout"]), ("rarity", front["rarity"])):
            if entry[field] != value:
                raise SourceError(f"Arena id {arena_id}: {field} {entry[field]!r} in the extract, {value!r} in the set file")
        reason = _exclusion_reason(front)
        if reason is None:
            cards.append(LciCard(arena_id, name, tuple(faces)))
        else:
            excluded.append(LciExclusion(arena_id, name, front["number"], reason))
    return LciCardList(tuple(cards), tuple(excluded))


# --------------------------------------------------------------------------------------
# Shared writing helpers


def sha256_hex(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def canonical_json(value) -> bytes:
    """Sorted keys, no white space, raw UTF-8: the bytes that the data hashes cover."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def pretty_json_crlf(value) -> bytes:
    """Two-blank indentation, keys in insertion order, lines ending in CR LF."""
    text = json.dumps(value, indent=2, ensure_ascii=False)
    return (text.replace("\n", "\r\n") + "\r\n").encode("utf-8")


# --------------------------------------------------------------------------------------
# Target: the LCI static facts bundle

LCI_SET_CODE = "LCI"


def _face_facts(face: dict) -> dict:
    """Facts of one printed face; every field present, absent texts as null."""
    return {
        "name": face.get("faceName", face["name"]),
        # Lands and back faces print no cost: an empty cost, as the card shows it.
        "mana_cost": face.get("manaCost", ""),
        "type_line": face["type"],
        # A vanilla creature prints no rules text: an empty text, not unknown.
        "oracle_text": face.get("text", ""),
        "keywords": list(face.get("keywords", [])),
        "power": face.get("power"),
        "toughness": face.get("toughness"),
        "loyalty": face.get("loyalty"),
    }


def _card_colors(faces) -> list:
    """The colours of all faces, each once, in the order the faces list them."""
    colors: list = []
    for face in faces:
        for color in face.get("colors", []):
            if color not in colors:
                colors.append(color)
    return colors


def build_lci_facts_bundle(sources: Sources) -> bytes:
    card_list = lci_draft_cards(sources)
    snapshot_id = f"scryfall:{LCI_SET_CODE}:{sha256_hex(sources.raw(LCI_MTGJSON_FILE))}"
    set_meta = sources.json(LCI_MTGJSON_FILE)["meta"]

    cards = []
    for card in card_list.cards:
        front = card.faces[0]
        facts = {
            "card_key": front["identifiers"]["scryfallId"],
            "arena_ids": [card.arena_id],
            "name": card.name,
            "set": LCI_SET_CODE,
            "layout": front["layout"],
            "colors": _card_colors(card.faces),
            "rarity": front["rarity"],
            "mana_value": float(front["manaValue"]),
            "faces": [_face_facts(face) for face in card.faces],
            "source_snapshot_id": snapshot_id,
        }
        facts["facts_hash"] = sha256_hex(canonical_json(facts))
        cards.append(facts)
    cards.sort(key=lambda facts: facts["card_key"])

    keys = [facts["card_key"] for facts in cards]
    if len(set(keys)) != len(keys):
        raise SourceError("two LCI cards share a card key")

    bundle = {
        "set": LCI_SET_CODE,
        "source": (
            f"MTGJSON {set_meta['version']} LCI set file (MIT); Arena ids and card keys as printed there; "
            "card names and rules text are Wizards of the Coast material"
        ),
        "cards": cards,
        "missing_data": [],
        "manifest": {
            "card_count": len(cards),
            "annotation_count": 0,
            "alias_count": 0,
            "source_snapshot_id": snapshot_id,
            "ordered_card_keys": keys,
            "sha256": sha256_hex(canonical_json(cards)),
        },
    }
    return pretty_json_crlf(bundle)


# --------------------------------------------------------------------------------------
# Target: the LCI card metadata the advisor compiles in


def _joined_faces(faces, field: str) -> str:
    """One field of every face that prints it, joined with " // "."""
    return " // ".join(face[field] for face in faces if face.get(field))


def build_lci_card_metadata(sources: Sources) -> bytes:
    card_list = lci_draft_cards(sources)
    set_meta = sources.json(LCI_MTGJSON_FILE)["meta"]

    cards = {}
    for card in card_list.cards:
        front = card.faces[0]
        entry = {
            "type_line": _joined_faces(card.faces, "type"),
            "oracle_text": _joined_faces(card.faces, "text"),
        }
        # A card without a printed cost (the lands) has no mana value in the table.
        if front.get("manaCost"):
            entry["mana_cost"] = front["manaCost"]
            entry["mana_value"] = float(front["manaValue"])
        keywords: list = []
        for face in card.faces:
            for keyword in face.get("keywords", None) or []:
                if keyword not in keywords:
                    keywords.append(keyword)
        if keywords:
            entry["keywords"] = keywords
        cards[str(card.arena_id)] = entry

    document = {
        "attribution": (
            f"Card types, rules text and mana values from the MTGJSON {set_meta['version']} LCI set file "
            "(MIT licence); card names and rules text are Wizards of the Coast material"
        ),
        "cards": cards,
        "format": "PremierDraft",
        # The source's own date, so the file only changes when the source does.
        "generated_at": f"{set_meta['date']}T00:00:00Z",
        "release_date": "2023-11-17",
        "set": LCI_SET_CODE,
    }
    return pretty_json_crlf(document)


# --------------------------------------------------------------------------------------
# DSK card seed: what a machine with the game would know of the DSK cards from the
# game's own card database, for the recorded DSK draft on a machine without it.

DSK_RATINGS_FILE = "ratings/Olld47_gh-pages/DSK_QuickDraft_All_Data.json.gz"


def build_dsk_card_seed(sources: Sources) -> bytes:
    document = json.loads(gzip.decompress(sources.raw(DSK_RATINGS_FILE)).decode("utf-8"))
    cards = document.get("card_ratings")
    if not isinstance(cards, dict) or not cards:
        raise SourceError(f"{DSK_RATINGS_FILE} has no card_ratings object")
    lines = []
    for arena_id in sorted(cards, key=int):
        card = cards[arena_id]
        types = " ".join(card.get("types") or [])
        subtypes = " ".join(card.get("subtypes") or [])
        line = {
            "arena_id": int(arena_id),
            "name": card["name"],
            "mana_cost": card.get("mana_cost") or "",
            "cmc": card.get("cmc") or 0,
            # The card database gives a land no colour of its own; the ratings file does.
            "colors": [] if "Land" in (card.get("types") or []) else list(card.get("colors") or []),
            "type_line": f"{types} — {subtypes}" if subtypes else types,
            "rarity": card.get("rarity") or "",
            "set": "dsk",
        }
        images = card.get("image") or []
        if images:
            line["image"] = images[0]
        lines.append(json.dumps(line, ensure_ascii=False, separators=(",", ":")))
    text = ("\n".join(lines) + "\n").encode("utf-8")
    # A fixed time stamp and no file name keep the output the same from run to run.
    return gzip.compress(text, compresslevel=9, mtime=0)


# --------------------------------------------------------------------------------------
# Driver


@dataclasses.dataclass(frozen=True)
class Target:
    output: str  # relative to the output folder (the repository root by default)
    build: Callable[[Sources], bytes]


TARGETS: dict[str, Target] = {
    "lci-facts": Target("data/lci/facts_bundle.json", build_lci_facts_bundle),
    "lci-meta": Target("data/lci/card_metadata.json", build_lci_card_metadata),
    "dsk-seed": Target("tests/data/cards/dsk_card_seed.jsonl.gz", build_dsk_card_seed),
}



def write_or_check(out_dir: pathlib.Path, outputs, check: bool) -> int:
    """Writes each (file name, build function) output under `out_dir`, or with `check`
    compares it with the committed file. Returns the exit code: 1 when any is out of date."""
    stale = []
    for output, build in outputs:
        data = build()
        path = out_dir / output
        if check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(output)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"wrote {output} ({len(data)} bytes)")
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0

def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("targets", nargs="*", metavar="TARGET", help=", ".join(TARGETS))
    parser.add_argument("--real-dir", type=pathlib.Path, default=None, help="the real public data folder")
    parser.add_argument("--out-dir", type=pathlib.Path, default=REPO_ROOT, help="where the data/ folder is")
    parser.add_argument("--check", action="store_true", help="compare with the files instead of writing them")
    parser.add_argument("--list-excluded", action="store_true", help="print the LCI Arena ids left out and why")
    args = parser.parse_args(argv)

    sources = Sources(args.real_dir or default_real_dir())
    if args.list_excluded:
        for exclusion in lci_draft_cards(sources).excluded:
            print(f"{exclusion.arena_id}\t{exclusion.name}\t#{exclusion.collector_number}\t{exclusion.reason}")
        return 0

    unknown = [name for name in args.targets if name not in TARGETS]
    if unknown:
        parser.error("unknown target: " + ", ".join(unknown))

    targets = [TARGETS[name] for name in args.targets or list(TARGETS)]
    outputs = [(target.output, lambda target=target: target.build(sources)) for target in targets]
    return write_or_check(args.out_dir, outputs, args.check)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except SourceError as error:
        print(f"gen_builtin_data: {error}", file=sys.stderr)
        sys.exit(2)
