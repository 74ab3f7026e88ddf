#pragma once

// Ed25519 as the catalog uses it. Internal to the catalog library.

#include <array>
#include <cstdint>
#include <string_view>

namespace quor::draft::catalog::detail {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// Whether 32 bytes are the compressed encoding of a point of the curve: the y coordinate
// (taken modulo p, the sign bit aside) has an x with x^2 = (y^2 - 1) / (d y^2 + 1). Points
// of small order and points outside the prime-order subgroup count as points here.
bool is_curve_point_encoding(const Ed25519PublicKey& encoding);

// Strict RFC 8032 verification: S must be canonical, R and the key must decode and not be
// of small order, and [S]B - [k]A must encode to exactly R (no cofactor).
bool verify_ed25519_strict(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key);

}  // namespace quor::draft::catalog::detail
