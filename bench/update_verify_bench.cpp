// Verifying a downloaded update package against its signature, as a download ends.
#include <benchmark/benchmark.h>

#include "config/package_signature.h"
#include "support/minisign_signer.h"

namespace {

constexpr size_t kPackageBytes = 64 * 1024 * 1024;

struct SignedPackage {
  std::string bytes;
  quor::testing::MinisignKeyPair pair = quor::testing::make_minisign_key_pair();
  quor::config::UpdateKey key;
  std::string prehashed;
  std::string legacy;

  SignedPackage() : bytes(kPackageBytes, '\0') {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    key = quor::config::parse_update_key(pair.public_key_text()).value();
    prehashed = quor::testing::minisign_signature_file(bytes, pair, {.prehashed = true});
    legacy = quor::testing::minisign_signature_file(bytes, pair, {.prehashed = false});
  }
};

// Held once for both benchmarks.
const SignedPackage& package() {
  static const SignedPackage made;
  return made;
}

void verify(benchmark::State& state, bool prehashed) {
  const SignedPackage& signed_package = package();
  const std::string& file = prehashed ? signed_package.prehashed : signed_package.legacy;
  for (auto _ : state) {
    auto trusted = quor::config::verify_package(signed_package.bytes, file, signed_package.key);
    if (!trusted) state.SkipWithError(trusted.error().c_str());
    benchmark::DoNotOptimize(trusted);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPackageBytes));
}

void BM_VerifyPrehashedPackage64MiB(benchmark::State& state) { verify(state, true); }
void BM_VerifyLegacyPackage64MiB(benchmark::State& state) { verify(state, false); }

BENCHMARK(BM_VerifyPrehashedPackage64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLegacyPackage64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
