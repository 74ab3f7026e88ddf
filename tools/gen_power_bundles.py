#!/usr/bin/env python3
"""Generates the built-in Quor Power rating bundles (data/power/*_v2_bundle.json).

Every card's number comes from the program's own intrinsic power scorer, run through
the small helper program `quor_power_score` (built with the project; see --scorer), on
static facts taken from the real public data, reconciled with the observed 17Lands
games-in-hand (GIH) win rates by the rule below. Nothing here reimplements the scorer.

Usage:
  tools/gen_power_bundles.py [--real-dir DIR] [--out-dir DIR] [--scorer PATH] [--check] [TARGET ...]

Targets:
  hob-v2   data/power/hob_v2_bundle.json: the 188 HOB cards with their Arena ids
  fra-v2   data/power/fra_v2_bundle.json: the FRA cards by name, without Arena ids

Reconciliation rule (the same for both sets; the numbers come from the built-in
methodology data/power/methodology.json where it has them):

  1. Facts. Each card's static facts are built from the source (name, mana cost, mana
     value, type line, rules text, keywords read off the rules text's keyword lines)
     and scored by `quor_power_score` under the built-in methodology: the prior P and
     its quality. Facts the source lacks stay absent and the scorer notes them (HOB
     lists no power and toughness, so creature bodies score neutral; FRA lists only
     names, so every FRA prior is the neutral baseline).
  2. Observation. A card is observed when its GIH win rate w (per cent) is above 0 and
     it has at least `eligibility_games` (100) GIH games g. The set mean m is the plain
     mean of w over the observed cards.
  3. Observed power. O = clamp(30 + 2.5 x (w - m), total_min, total_max): the set's
     average card sits at 30 (mid "C"), and each point of GIH win rate is worth 2.5
     Power points, so +2 points reach "B" (35), +6 reach "A" (45), -2 fall to the
     bottom of "C" (25) and -6 to "D" (15).
  4. Evidence weight. e = g / (g + gih_prior_games) for an observed card (the scorer's
     prior counts as 300 games, the same prior weight the rating sources use when they
     shrink win rates), 0 otherwise.
  5. intrinsic_power = P + e x (O - P), rounded to two decimals; floor = ceiling =
     intrinsic_power; grade = the methodology's grade thresholds applied to it.
  6. confidence = e + (1 - e) x c, rounded to four decimals, where c is 0.25 when the
     scorer noted no limitation for the card's facts and 0.10 when it noted any.
  7. observed = whether step 2 held; evidence_weight = e rounded to four decimals.

FRA: the source holds card names and GIH counts but no Arena ids. Inventing ids would
put our numbers on other cards in the game, so every FRA card is written with an empty
`arena_ids` list; the program then gives every FRA card the neutral "Arena identity
unavailable" entry. Basic lands are left out of both sets (they are not the set's own
cards).
"""

from __future__ import annotations

import argparse
import csv
import dataclasses
import gzip
import io
import json
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_builtin_data as builtin  # noqa: E402  (shared sources and writers)

REPO_ROOT = builtin.REPO_ROOT
METHODOLOGY_FILE = REPO_ROOT / "data" / "power" / "methodology.json"
DEFAULT_SCORER = REPO_ROOT / "build" / "src" / "draft" / "power" / "tool" / "quor_power_score"

HOB_SOURCE_FILE = "ratings/Olld47_gh-pages/HOB_PremierDraft_All_Data.json.gz"
HOB_ARENA_IDS = range(103368, 103572 + 1)
FRA_SOURCE_FILE = "cardlists/FRA/FRA_public_game_gih.csv"

BASIC_LANDS = {"Plains", "Island", "Swamp", "Mountain", "Forest", "Wastes"}
RECONCILED_METHOD = "quor-v2-evidence-reconciled-1"

SET_AVERAGE_POWER = 30.0
POWER_PER_WIN_RATE_POINT = 2.5
PRIOR_CONFIDENCE_SUPPORTED = 0.25
PRIOR_CONFIDENCE_PARTIAL = 0.10

# Keyword abilities that stand alone on a keyword line of the rules text.
KEYWORDS = {
    "deathtouch", "defender", "double strike", "first strike", "flash", "flying", "haste", "hexproof",
    "indestructible", "lifelink", "menace", "prowess", "reach", "trample", "vigilance",
}
WARD = re.compile(r"^ward(\s*\{[^}]*\})+$|^ward\s*[—-]")
REMINDER = re.compile(r"\s*\([^)]*\)")


# --------------------------------------------------------------------------------------
# Facts


def keywords_from_rules_text(text: str) -> list:
    """Keywords of the lines that hold nothing but keywords ("Flying, haste"), in order."""
    found = []
    for line in text.split("\n"):
        parts = [part.strip() for part in REMINDER.sub("", line).split(",")]
        if not parts or not all(part.lower() in KEYWORDS or WARD.match(part.lower()) for part in parts):
            continue
        for part in parts:
            word = "Ward" if WARD.match(part.lower()) else part
            found.append(word[0].upper() + word[1:])
    return found


def _facts_record(card_key, arena_ids, name, set_code, layout, colors, rarity, mana_value, face, snapshot_id):
    facts = {
        "card_key": card_key,
        "arena_ids": arena_ids,
        "name": name,
        "set": set_code,
        "layout": layout,
        "colors": colors,
        "rarity": rarity,
        "mana_value": mana_value,
        "faces": [face],
        "source_snapshot_id": snapshot_id,
    }
    facts["facts_hash"] = builtin.sha256_hex(builtin.canonical_json(facts))
    return facts


def card_key(set_code: str, name: str) -> str:
    return set_code.lower() + ":" + "".join(c for c in name.lower() if c.isalnum())


@dataclasses.dataclass
class SourceCard:
    name: str
    arena_ids: list
    facts: dict
    gih_win_rate: float  # per cent, 0 when the source has none
    gih_games: int


def hob_cards(sources: builtin.Sources) -> list:
    """The 188 HOB cards: front-face facts and GIH statistics of all decks."""
    raw = sources.raw(HOB_SOURCE_FILE)
    data = json.loads(gzip.decompress(raw).decode("utf-8"))
    snapshot_id = f"17lands:HOB:PremierDraft:{builtin.sha256_hex(raw)}"
    cards = []
    for key, entry in data["card_ratings"].items():
        arena_id = int(key)
        if arena_id not in HOB_ARENA_IDS or entry["name"] in BASIC_LANDS:
            continue
        adventure = " // " in entry["mana_cost"]
        types, subtypes = list(entry["types"]), list(entry["subtypes"])
        if adventure:
            # The adventure is the last type (an instant or sorcery) with the subtype Adventure.
            types, subtypes = types[:-1], [s for s in subtypes if s != "Adventure"]
        type_line = " ".join(types) + (" \u2014 " + " ".join(subtypes) if subtypes else "")
        # A card without rules text in the source is a vanilla card: empty text, not unknown.
        rules_text = entry.get("oracle_text", "").split(" // ")[0]
        face = {
            "name": entry["name"],
            "mana_cost": entry["mana_cost"].split(" // ")[0],
            "type_line": type_line,
            "oracle_text": rules_text,
            "keywords": keywords_from_rules_text(rules_text),
            "power": None,  # the source lists no power, toughness or loyalty
            "toughness": None,
            "loyalty": None,
        }
        facts = _facts_record(
            card_key("HOB", entry["name"]), [arena_id], entry["name"], "HOB", "adventure" if adventure else "normal",
            list(entry["colors"]), entry["rarity"], float(entry["cmc"]), face, snapshot_id)
        stats = entry["deck_colors"]["All Decks"]
        cards.append(SourceCard(entry["name"], [arena_id], facts, float(stats["gihwr"]), int(stats["samples"])))
    cards.sort(key=lambda card: card.arena_ids[0])
    if len(cards) != 188:
        raise builtin.SourceError(f"expected 188 HOB cards, found {len(cards)}")
    return cards


def fra_cards(sources: builtin.Sources) -> list:
    """The FRA cards by name: name-only facts, GIH counts, no Arena ids."""
    raw = sources.raw(FRA_SOURCE_FILE)
    snapshot_id = f"17lands-public:FRA:PremierDraft:{builtin.sha256_hex(raw)}"
    cards = []
    for row in csv.DictReader(io.StringIO(raw.decode("utf-8"))):
        name = row["name"]
        if name in BASIC_LANDS:
            continue
        games, wins = int(row["gih_n"]), int(row["gih_wins"])
        face = {"name": name, "mana_cost": None, "type_line": None, "oracle_text": None, "keywords": [],
                "power": None, "toughness": None, "loyalty": None}
        facts = _facts_record(card_key("FRA", name), [], name, "FRA", "normal", [], "unknown", None, face, snapshot_id)
        cards.append(SourceCard(name, [], facts, 100.0 * wins / games if games else 0.0, games))
    return cards


# --------------------------------------------------------------------------------------
# Scoring and reconciliation


def run_scorer(scorer: pathlib.Path, set_code: str, cards: list) -> list:
    """The assessments of our own scorer, one per card, in order."""
    if not scorer.is_file():
        raise builtin.SourceError(f"scorer helper not built: {scorer} (build the target quor_power_score)")
    bundle = json.dumps({"set": set_code, "cards": [card.facts for card in cards]}, ensure_ascii=False)
    done = subprocess.run([str(scorer)], input=bundle.encode("utf-8"), capture_output=True, check=False)
    if done.returncode != 0:
        raise builtin.SourceError(f"scorer failed: {done.stderr.decode('utf-8', 'replace').strip()}")
    assessments = json.loads(done.stdout.decode("utf-8"))
    if len(assessments) != len(cards):
        raise builtin.SourceError("scorer returned a different number of assessments")
    return assessments


def grade_for(score: float, grades: dict) -> str:
    for letter, key in (("A+", "a_plus"), ("A", "a"), ("B", "b"), ("C", "c"), ("D", "d")):
        if score >= grades[key]:
            return letter
    return "F"


def reconcile(cards: list, assessments: list, methodology: dict) -> list:
    fusion = methodology["fusion"]
    low, high = methodology["total_min"], methodology["total_max"]

    def is_observed(card):
        return card.gih_win_rate > 0 and card.gih_games >= fusion["eligibility_games"]

    observed_rates = [card.gih_win_rate for card in cards if is_observed(card)]
    mean = sum(observed_rates) / len(observed_rates) if observed_rates else 0.0

    rated = []
    for card, assessment in zip(cards, assessments):
        prior = assessment["score"]
        observed = is_observed(card)
        weight = card.gih_games / (card.gih_games + fusion["gih_prior_games"]) if observed else 0.0
        observed_power = min(max(SET_AVERAGE_POWER + POWER_PER_WIN_RATE_POINT * (card.gih_win_rate - mean), low), high)
        power = round(prior + weight * (observed_power - prior), 2)
        supported = not assessment["quality"]["limitations"]
        prior_confidence = PRIOR_CONFIDENCE_SUPPORTED if supported else PRIOR_CONFIDENCE_PARTIAL
        rated.append({
            "card_key": card.facts["card_key"],
            "name": card.name,
            "arena_ids": card.arena_ids,
            "intrinsic_power": power,
            "grade": grade_for(power, methodology["grades"]),
            "confidence": round(weight + (1 - weight) * prior_confidence, 4),
            "floor": power,
            "ceiling": power,
            "observed": observed,
            "evidence_weight": round(weight, 4),
        })
    return rated


# --------------------------------------------------------------------------------------
# Bundles


def build_bundle(set_code: str, cards: list, source_bytes: bytes, scorer: pathlib.Path, note: str) -> bytes:
    methodology = json.loads(METHODOLOGY_FILE.read_text(encoding="utf-8"))
    rated = reconcile(cards, run_scorer(scorer, set_code, cards), methodology)
    source_digest = builtin.sha256_hex(source_bytes)
    revision = builtin.sha256_hex(builtin.canonical_json(
        {"set": set_code, "method": RECONCILED_METHOD, "source_sha256": source_digest, "cards": rated}))
    bundle = {
        "schema_version": 1,
        "set": set_code,
        "format": "Limited",
        "methodology_version": RECONCILED_METHOD,
        "revision": revision,
        "source_panel_sha256": source_digest,
        "note": note,
        "cards": rated,
    }
    return builtin.pretty_json_crlf(bundle)


def build_hob(sources: builtin.Sources, scorer: pathlib.Path) -> bytes:
    return build_bundle(
        "HOB", hob_cards(sources), sources.raw(HOB_SOURCE_FILE), scorer,
        "17Lands HOB PremierDraft statistics (via MTGA_Draft_17Lands, MIT) reconciled with Quor Power; "
        "card names and rules text are Wizards of the Coast material")


def build_fra(sources: builtin.Sources, scorer: pathlib.Path) -> bytes:
    return build_bundle(
        "FRA", fra_cards(sources), sources.raw(FRA_SOURCE_FILE), scorer,
        "17Lands public FRA PremierDraft GIH counts reconciled with Quor Power; no Arena ids are known for FRA, "
        "so no card lists one and every FRA card is rated as Arena identity unavailable")


TARGETS = {
    "hob-v2": ("data/power/hob_v2_bundle.json", build_hob),
    "fra-v2": ("data/power/fra_v2_bundle.json", build_fra),
}


def main(argv: list) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("targets", nargs="*", metavar="TARGET", help=", ".join(TARGETS))
    parser.add_argument("--real-dir", type=pathlib.Path, default=None, help="the real public data folder")
    parser.add_argument("--out-dir", type=pathlib.Path, default=REPO_ROOT)
    parser.add_argument("--scorer", type=pathlib.Path, default=DEFAULT_SCORER, help="the quor_power_score program")
    parser.add_argument("--check", action="store_true", help="compare with the files instead of writing them")
    args = parser.parse_args(argv)

    unknown = [name for name in args.targets if name not in TARGETS]
    if unknown:
        parser.error("unknown target: " + ", ".join(unknown))

    sources = builtin.Sources(args.real_dir or builtin.default_real_dir())
    outputs = []
    for name in args.targets or list(TARGETS):
        output, build = TARGETS[name]
        outputs.append((output, lambda build=build: build(sources, args.scorer)))
    return builtin.write_or_check(args.out_dir, outputs, args.check)

if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except builtin.SourceError as error:
        print(f"gen_power_bundles: {error}", file=sys.stderr)
        sys.exit(2)
