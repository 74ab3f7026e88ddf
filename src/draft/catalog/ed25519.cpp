#include "draft/catalog/ed25519.h"

#include <sodium.h>

namespace quor::draft::catalog::detail {

namespace {

// Arithmetic modulo p = 2^255 - 19 on four 64-bit limbs, least significant first. Only
// the few operations the point test needs; speed does not matter here.
using Limbs = std::array<std::uint64_t, 4>;
using u128 = unsigned __int128;

constexpr Limbs kP = {0xFFFF'FFFF'FFFF'FFEDull, 0xFFFF'FFFF'FFFF'FFFFull, 0xFFFF'FFFF'FFFF'FFFFull,
                      0x7FFF'FFFF'FFFF'FFFFull};
// d = -121665 / 121666 mod p.
constexpr Limbs kD = {0x75EB'4DCA'1359'78A3ull, 0x0070'0A4D'4141'D8ABull, 0x8CC7'4079'7779'E898ull,
                      0x5203'6CEE'2B6F'FE73ull};
// (p - 1) / 2 = 2^254 - 10.
constexpr Limbs kHalfPMinusOne = {0xFFFF'FFFF'FFFF'FFF6ull, 0xFFFF'FFFF'FFFF'FFFFull, 0xFFFF'FFFF'FFFF'FFFFull,
                                  0x3FFF'FFFF'FFFF'FFFFull};

bool at_least(const Limbs& a, const Limbs& b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return true;
}

Limbs subtract_raw(const Limbs& a, const Limbs& b) {
  Limbs out{};
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    u128 difference = static_cast<u128>(a[i]) - b[i] - borrow;
    out[i] = static_cast<std::uint64_t>(difference);
    borrow = static_cast<std::uint64_t>(difference >> 64) != 0 ? 1 : 0;
  }
  return out;
}

// Any value below 2^256 to its residue below p.
Limbs reduce(Limbs a) {
  // 2^255 = 19 (mod p): fold the top bit in, then at most one subtraction is left.
  std::uint64_t top = a[3] >> 63;
  a[3] &= 0x7FFF'FFFF'FFFF'FFFFull;
  u128 carry = static_cast<u128>(top) * 19;
  for (int i = 0; i < 4; ++i) {
    carry += a[i];
    a[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  if (at_least(a, kP)) a = subtract_raw(a, kP);
  return a;
}

Limbs add(const Limbs& a, const Limbs& b) {
  Limbs out{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    carry += static_cast<u128>(a[i]) + b[i];
    out[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  return reduce(out);  // both below p, so the sum stays below 2^256
}

Limbs subtract(const Limbs& a, const Limbs& b) { return at_least(a, b) ? subtract_raw(a, b) : add(subtract_raw(kP, b), a); }

Limbs multiply(const Limbs& a, const Limbs& b) {
  std::array<std::uint64_t, 8> wide{};
  for (int i = 0; i < 4; ++i) {
    u128 carry = 0;
    for (int j = 0; j < 4; ++j) {
      carry += static_cast<u128>(a[i]) * b[j] + wide[i + j];
      wide[i + j] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    wide[i + 4] = static_cast<std::uint64_t>(carry);
  }
  // 2^256 = 38 (mod p): fold the high half onto the low half, twice to absorb the carry.
  Limbs out{};
  u128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    carry += static_cast<u128>(wide[i]) + static_cast<u128>(wide[i + 4]) * 38;
    out[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  carry *= 38;
  for (int i = 0; i < 4; ++i) {
    carry += out[i];
    out[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  if (carry != 0) {
    // Only possible when the first limbs wrapped to small values: one more fold.
    u128 extra = carry * 38;
    for (int i = 0; i < 4 && extra != 0; ++i) {
      extra += out[i];
      out[i] = static_cast<std::uint64_t>(extra);
      extra >>= 64;
    }
  }
  return reduce(out);
}

Limbs power(const Limbs& base, const Limbs& exponent) {
  Limbs result = {1, 0, 0, 0};
  for (int limb = 3; limb >= 0; --limb) {
    for (int bit = 63; bit >= 0; --bit) {
      result = multiply(result, result);
      if ((exponent[limb] >> bit) & 1) result = multiply(result, base);
    }
  }
  return result;
}

void ensure_sodium() {
  static const bool ready = [] { return sodium_init() >= 0; }();
  (void)ready;
}

}  // namespace

bool is_curve_point_encoding(const Ed25519PublicKey& encoding) {
  Limbs y{};
  for (int i = 0; i < 32; ++i) y[i / 8] |= static_cast<std::uint64_t>(encoding[i]) << (8 * (i % 8));
  y[3] &= 0x7FFF'FFFF'FFFF'FFFFull;  // the sign bit of x
  y = reduce(y);
  const Limbs one = {1, 0, 0, 0};
  Limbs y2 = multiply(y, y);
  Limbs u = subtract(y2, one);
  Limbs v = add(multiply(kD, y2), one);  // never zero: -1/d is not a square
  // u / v is a square exactly when u * v is (Euler's criterion gives 0 or 1).
  Limbs chi = power(multiply(u, v), kHalfPMinusOne);
  return chi == Limbs{0, 0, 0, 0} || chi == one;
}

bool verify_ed25519_strict(const Ed25519Signature& signature, std::string_view message, const Ed25519PublicKey& key) {
  ensure_sodium();
  // libsodium's verification is the strict form: canonical S, no small-order R or key,
  // and a byte comparison of the recomputed R without the cofactor.
  return crypto_sign_verify_detached(signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

}  // namespace quor::draft::catalog::detail
