#!/usr/bin/env python3
"""Writes the expected practice-draft deal and generator outputs that the simulator tests
compare with, computed here apart from the C++ code.

The deal: ratings of data/ratings/archives/LCI.json split by exact rarity word (mythic and
rare / uncommon / common), each pool sorted by Arena id; xorshift64* seeded with
seed * 0x9E3779B97F4A7C15 | 1; for 3 packs x 8 seats x slots (1 rare, 3 uncommons,
11 commons) a partial Fisher-Yates over a fresh copy of the slot's pool.

Usage: tests/data/advisor/sim_deal_reference.py > tests/data/advisor/sim_deal_lci.json
"""

import json
import pathlib

MASK = (1 << 64) - 1
REPO = pathlib.Path(__file__).resolve().parents[3]
SEED = 2024


class Xorshift64Star:
    def __init__(self, seed):
        self.state = ((seed * 0x9E3779B97F4A7C15) & MASK) | 1

    def next(self):
        s = self.state
        s ^= s >> 12
        s ^= (s << 25) & MASK
        s ^= s >> 27
        self.state = s
        return (s * 0x2545F4914F6CDD1D) & MASK


def deal(ratings, seed):
    rares = sorted(r["mtga_id"] for r in ratings if r["rarity"] in ("mythic", "rare"))
    uncommons = sorted(r["mtga_id"] for r in ratings if r["rarity"] == "uncommon")
    commons = sorted(r["mtga_id"] for r in ratings if r["rarity"] == "common")
    generator = Xorshift64Star(seed)
    packs = []
    for _ in range(3):
        seats = []
        for _ in range(8):
            pack = []
            for pool, count in ((rares, 1), (uncommons, 3), (commons, 11)):
                choices = list(pool)
                for j in range(count):
                    offset = generator.next() % (len(choices) - j)
                    choices[j], choices[j + offset] = choices[j + offset], choices[j]
                    pack.append(choices[j])
            seats.append(pack)
        packs.append(seats)
    return packs


def first_outputs(seed, count=3):
    generator = Xorshift64Star(seed)
    return [generator.next() for _ in range(count)]


ratings = json.loads((REPO / "data/ratings/archives/LCI.json").read_text(encoding="utf-8"))
print(json.dumps({
    "generator": {str(seed): first_outputs(seed) for seed in (0, 1, MASK)},
    "seed": SEED,
    "packs": deal(ratings, SEED),
}))
