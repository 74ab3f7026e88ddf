#!/usr/bin/env python3
"""Generates and signs the program's built-in signed catalog (data/catalog/).

The catalog's payloads are made from the same real data, through the same extraction
functions, as the built-in 17Lands rating archives and the Quor Power rating bundles, so
that the catalog and the fallback ratings agree card for card:

  - the roster: the HOB cards of the power bundle generator (`gen_power_bundles.hob_cards`);
  - rating records: the HOB records of the built-in rating archive
    (`gen_rating_archives.build_id_keyed_archive`), for the roster's Arena ids;
  - intrinsic power and evidence: the committed bundle data/power/hob_v2_bundle.json;
  - card metadata: the source's mana cost, mana value, rules text and image, with the
    front-face type line and keywords of the power generator's facts.

FRA is left out: our FRA data has card names but no Arena ids, and a catalog entry with
invented ids would put our numbers on other cards in a live draft.

Hashes, signatures and keys come from the helper program `quor_catalog_tool` (built with
the project), so that the payload hash is the program's own and the private key is read
only by that helper. The private key lives OUTSIDE the repository (for example
/work/keys/catalog-signing.key) and is never printed or committed.

Usage:
  tools/gen_builtin_catalog.py keygen --key PATH   new key pair; writes the public key to
                                                   data/catalog/catalog_public_key.txt
  tools/gen_builtin_catalog.py build --key PATH    writes data/catalog/builtin_catalog.json
  tools/gen_builtin_catalog.py check               regenerates the manifest and payloads in
                                                   memory, compares them with the committed
                                                   record and verifies its signature
Options: --real-dir DIR, --out-dir DIR, --tool PATH (the quor_catalog_tool program).
"""

from __future__ import annotations

import argparse
import gzip
import hashlib
import json
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_builtin_data as builtin  # noqa: E402  (shared sources)
import gen_power_bundles as power  # noqa: E402  (the HOB roster and facts)
import gen_rating_archives as archives  # noqa: E402  (the HOB rating records)

REPO_ROOT = builtin.REPO_ROOT
DEFAULT_TOOL = REPO_ROOT / "build" / "src" / "draft" / "catalog" / "tool" / "quor_catalog_tool"
RECORD_FILE = "data/catalog/builtin_catalog.json"
PUBLIC_KEY_FILE = "data/catalog/catalog_public_key.txt"
HOB_BUNDLE_FILE = REPO_ROOT / "data" / "power" / "hob_v2_bundle.json"

GENERATION = 3
PUBLISHED_AT = "2026-10-13T19:52:41Z"
FORMATS = ["PremierDraft", "QuickDraft", "TradDraft", "TraditionalDraft", "Sealed", "TradSealed",
           "TraditionalSealed"]
CAPABILITIES = ["limited-v1"]
CARD_IMAGE_PREFIX = "https://cards.scryfall.io/"
ATTRIBUTION = ("17Lands HOB PremierDraft statistics via MTGA_Draft_17Lands (MIT); card names, rules text and "
               "images are Wizards of the Coast material, image addresses from Scryfall")


class ToolError(Exception):
    """The helper program failed or is missing."""


# --------------------------------------------------------------------------------------
# The helper program


def run_tool(tool: pathlib.Path, args: list, stdin: bytes = b"") -> str:
    if not tool.is_file():
        raise ToolError(f"catalog tool not built: {tool} (build the target quor_catalog_tool)")
    done = subprocess.run([str(tool), *args], input=stdin, capture_output=True, check=False)
    if done.returncode != 0:
        raise ToolError(done.stderr.decode("utf-8", "replace").strip() or f"{args[0]} failed")
    return done.stdout.decode("utf-8").strip()


def compact(value) -> str:
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def sha256_text(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


# --------------------------------------------------------------------------------------
# Payloads


def hob_material(sources: builtin.Sources):
    """The roster with each card's rating record, bundle entry and facts, by Arena id."""
    roster = power.hob_cards(sources)
    records = archives.build_id_keyed_archive(sources, archives.ID_KEYED_SOURCES["HOB"])
    records_by_id = {record["mtga_id"]: record for record in records}
    bundle = json.loads(HOB_BUNDLE_FILE.read_text(encoding="utf-8"))
    bundle_by_id = {card["arena_ids"][0]: card for card in bundle["cards"] if card["arena_ids"]}
    export = json.loads(gzip.decompress(sources.raw(power.HOB_SOURCE_FILE)).decode("utf-8"))
    material = []
    for card in roster:
        arena_id = card.arena_ids[0]
        if arena_id not in records_by_id or arena_id not in bundle_by_id:
            raise builtin.SourceError(f"HOB card {arena_id} is missing from the rating archive or the power bundle")
        if records_by_id[arena_id]["name"] != card.name or bundle_by_id[arena_id]["name"] != card.name:
            raise builtin.SourceError(f"HOB card {arena_id} is named differently across the built-in data")
        material.append((arena_id, card, records_by_id[arena_id], bundle_by_id[arena_id],
                         export["card_ratings"][str(arena_id)]))
    if len(bundle_by_id) != len(material):
        raise builtin.SourceError("the HOB power bundle and the roster differ")
    return bundle, material


def power_payload(tool: pathlib.Path, bundle: dict, material: list) -> str:
    ratings = [record for _, _, record, _, _ in material]
    cards = {}
    for arena_id, _, _, entry, _ in material:
        evidence = {
            "source": "17Lands HOB PremierDraft GIH win rate" if entry["observed"] else "Quor Power intrinsic prior",
            "grade": entry["grade"],
            "observed": entry["observed"],
            "proxy": False,
            "confidence": entry["confidence"],
            "evidence_weight": entry["evidence_weight"],
            "floor": entry["floor"],
            "ceiling": entry["ceiling"],
            "catalog_revision": bundle["revision"],
            "methodology_version": bundle["methodology_version"],
        }
        cards[str(arena_id)] = {"intrinsic": entry["intrinsic_power"], "raw_evidence": evidence}
    catalog_hash = run_tool(tool, ["power-hash"], compact(
        {"set": "HOB", "format": "Limited", "ratings": ratings, "cards": cards}).encode("utf-8"))
    payload = {
        "schema_version": 1,
        "set": "HOB",
        "format": "Limited",
        "ratings": ratings,
        "cards": cards,
        "catalog_hash": catalog_hash,
        "catalog_revision": "quor-power-hob-limited-" + catalog_hash[:16],
    }
    return compact(payload)


def metadata_payload(kind: str, source_revision: str, material: list) -> str:
    cards = {}
    for arena_id, card, _, _, export_card in material:
        face = card.facts["faces"][0]
        metadata = {
            "keywords": face["keywords"],
            "mana_cost": export_card["mana_cost"],
            "mana_value": float(export_card["cmc"]),
            "type_line": face["type_line"],
            "oracle_text": export_card.get("oracle_text", ""),
        }
        images = export_card.get("image") or []
        if images and images[0].startswith(CARD_IMAGE_PREFIX):
            metadata["image"] = images[0]
        cards[str(arena_id)] = metadata
    payload = {
        "set": "HOB",
        "format": "Limited",
        "identity": {"kind": kind, "set": "HOB", "source_revision": source_revision},
        "attribution": ATTRIBUTION,
        "cards": cards,
    }
    return compact(payload)


def set_art(material: list) -> str:
    """The art crop of the first mythic rare card, by Arena id (Scryfall's address scheme)."""
    for _, _, _, _, export_card in material:
        images = export_card.get("image") or []
        if export_card["rarity"] == "mythic" and images and "/large/" in images[0]:
            return images[0].replace("/large/", "/art_crop/", 1)
    raise builtin.SourceError("no HOB card image to take the set art from")


# --------------------------------------------------------------------------------------
# Manifest and record


def build_unsigned(sources: builtin.Sources, tool: pathlib.Path):
    """The manifest text and the payloads by path, exactly as they are signed and embedded."""
    bundle, material = hob_material(sources)
    source_revision = bundle["source_panel_sha256"]
    if source_revision != builtin.sha256_hex(sources.raw(power.HOB_SOURCE_FILE)):
        raise builtin.SourceError("the HOB power bundle was made from other source data; regenerate it first")
    texts = {
        ("native", "power"): power_payload(tool, bundle, material),
        ("native", "metadata"): metadata_payload("arena", source_revision, material),
        ("browser", "metadata"): metadata_payload("browser", source_revision, material),
    }
    texts[("browser", "power")] = texts[("native", "power")]
    # The release is addressed by its content: the digest of its payload digests.
    release = sha256_text("".join(sha256_text(texts[key]) for key in sorted(texts)))

    payloads = {}

    def refs(platform: str) -> dict:
        out = {"identity_count": len(material)}
        for kind in ("power", "metadata"):
            text = texts[(platform, kind)]
            path = f"/catalog/v1/releases/{release}/HOB/{platform}-{kind}.json"
            payloads[path] = text
            out[kind] = {"path": path, "sha256": sha256_text(text), "bytes": len(text.encode("utf-8"))}
        return out

    entry = {
        "code": "HOB",
        "name": "The Hobbit",
        "released": "2026-08-14",
        "art": set_art(material),
        "formats": FORMATS,
        "status": "reviewed",
        "recommended": True,
        "source_revision": source_revision,
        "methodology_version": bundle["methodology_version"],
        "required_capabilities": CAPABILITIES,
        "minimum_schema": 1,
        "card_count": len(material),
        "native": refs("native"),
        "browser": refs("browser"),
    }
    manifest = {"schema_version": 1, "generation": GENERATION, "published_at": PUBLISHED_AT, "sets": [entry]}
    manifest_text = json.dumps(manifest, ensure_ascii=False, separators=(",", ":"), sort_keys=True) + "\n"
    return manifest_text, payloads


def record_bytes(manifest_text: str, signature: str, payloads: dict) -> bytes:
    record = {"manifest_text": manifest_text, "signature": signature, "payloads": payloads}
    return (compact(record) + "\r\n").encode("utf-8")


# --------------------------------------------------------------------------------------
# Commands


def keygen(args) -> int:
    public_key = run_tool(args.tool, ["keygen", "--key", str(args.key)])
    path = args.out_dir / PUBLIC_KEY_FILE
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes((public_key + "\r\n").encode("ascii"))
    print(f"wrote {PUBLIC_KEY_FILE}; the private key is in {args.key} (keep it there, never commit it)")
    return 0


def build(args) -> int:
    committed_key = (args.out_dir / PUBLIC_KEY_FILE).read_text(encoding="ascii").strip()
    if run_tool(args.tool, ["public-key", "--key", str(args.key)]) != committed_key:
        raise ToolError(f"{args.key} does not belong to the public key in {PUBLIC_KEY_FILE}")
    manifest_text, payloads = build_unsigned(builtin.Sources(args.real_dir), args.tool)
    signature = run_tool(args.tool, ["sign", "--key", str(args.key)], manifest_text.encode("utf-8"))
    path = args.out_dir / RECORD_FILE
    data = record_bytes(manifest_text, signature, payloads)
    path.write_bytes(data)
    print(run_tool(args.tool, ["check", str(path), str(args.out_dir / PUBLIC_KEY_FILE)]))
    print(f"wrote {RECORD_FILE} ({len(data)} bytes)")
    return 0


def check(args) -> int:
    path = args.out_dir / RECORD_FILE
    committed = json.loads(path.read_text(encoding="utf-8"))
    manifest_text, payloads = build_unsigned(builtin.Sources(args.real_dir), args.tool)
    stale = committed["manifest_text"] != manifest_text or committed["payloads"] != payloads
    if stale or path.read_bytes() != record_bytes(manifest_text, committed["signature"], payloads):
        print(f"out of date: {RECORD_FILE} (re-sign with the build command)", file=sys.stderr)
        return 1
    print(run_tool(args.tool, ["check", str(path), str(args.out_dir / PUBLIC_KEY_FILE)]))
    return 0


def main(argv: list) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["keygen", "build", "check"])
    parser.add_argument("--key", type=pathlib.Path, help="the signing key file, outside the repository")
    parser.add_argument("--real-dir", type=pathlib.Path, default=None)
    parser.add_argument("--out-dir", type=pathlib.Path, default=REPO_ROOT)
    parser.add_argument("--tool", type=pathlib.Path, default=DEFAULT_TOOL, help="the quor_catalog_tool program")
    args = parser.parse_args(argv)
    args.real_dir = args.real_dir or builtin.default_real_dir()
    if args.command in ("keygen", "build") and args.key is None:
        parser.error(f"{args.command} needs --key PATH")
    return {"keygen": keygen, "build": build, "check": check}[args.command](args)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (builtin.SourceError, ToolError) as error:
        print(f"gen_builtin_catalog: {error}", file=sys.stderr)
        sys.exit(2)
