// quor_catalog_tool: the publisher's side of the signed catalog.
//
//   quor_catalog_tool keygen --key PATH       makes a new signing key file (mode 0600) and
//                                              prints its public key
//   quor_catalog_tool public-key --key PATH   prints the public key of a key file
//   quor_catalog_tool sign --key PATH         signs standard input byte for byte and prints
//                                              the signature (128 hex characters)
//   quor_catalog_tool power-hash              reads {"set","format","ratings","cards"} from
//                                              standard input and prints the payload hash
//   quor_catalog_tool check RECORD KEYFILE    verifies a built-in record with a public key
//                                              file and builds every usable set's snapshots
//
// A signing key file holds the 32-byte Ed25519 seed as 64 hex characters. It must lie
// outside every git repository and be readable by its owner only; the private key is
// never printed.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "draft/catalog/bundled_catalog.h"
#include "draft/power/catalog_hash.h"
#include "util/file_read.h"
#include "util/hashing.h"

namespace {

namespace fs = std::filesystem;
using quor::Result;
using quor::Status;
using quor::fail;

using Seed = std::array<unsigned char, crypto_sign_SEEDBYTES>;
// Declaring the destructor removes the implicit move, so handing a KeyPair into a Result copies
// the arrays, and each copy wipes its own secret key when it ends.
struct KeyPair {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  ~KeyPair() { sodium_memzero(secret_key.data(), secret_key.size()); }
};

// Reads raw bytes without skipping white space, so a trailing newline in the input is part of what
// gets signed.
std::string read_stdin() { return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()}; }

std::string hex(std::span<const unsigned char> bytes) {
  return quor::util::hex_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// A key inside a repository is one `git add` away from being published.
Status check_outside_repositories(const fs::path& key_path) {
  // weakly_canonical resolves links and accepts a path that does not exist yet, which keygen
  // needs. A key reached through a link is thus judged by where it really lies.
  fs::path folder = fs::weakly_canonical(fs::absolute(key_path)).parent_path();
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    std::error_code error;
    // Matches `.git` as a file as well as a folder, since linked worktrees and submodules use a
    // file. For /work/app/keys/k the folders tried are /work/app/keys, /work/app, /work and /.
    if (fs::exists(at / ".git", error)) {
      return fail("refusing a signing key inside the repository " + at.string() + "; keep it outside, e.g. /work/keys");
    }
    // The parent of the root is the root itself, so without this stop the loop would not end.
    if (at == at.root_path()) break;
  }
  return {};
}

// The derivation is deterministic: the same seed gives the same pair, so the key file needs to
// hold only the seed.
Result<KeyPair> key_pair_from_seed(const Seed& seed) {
  KeyPair pair;
  if (crypto_sign_seed_keypair(pair.public_key.data(), pair.secret_key.data(), seed.data()) != 0) {
    return fail("could not derive the key pair");
  }
  return pair;
}

Result<KeyPair> load_key(const fs::path& path) {
  if (auto ok = check_outside_repositories(path); !ok) return fail(ok.error());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("cannot read the key file " + path.string());
  // Any group or other bit refuses the file: mode 0640 leaves 040 under the mask, 0600 leaves 0.
  if ((info.st_mode & 077) != 0) return fail("the key file " + path.string() + " must be readable by its owner only");
  auto text = quor::util::read_file(path);
  if (!text) return fail(text.error());
  // Takes the first line only, which cuts off the newline that keygen writes. With no line break,
  // find_first_of gives npos and substr returns the whole text.
  std::string line = text->substr(0, text->find_first_of("\r\n"));
  auto bytes = quor::util::hex_decode(line, quor::util::HexLetters::lower_only);
  sodium_memzero(text->data(), text->size());
  if (!bytes || bytes->size() != crypto_sign_SEEDBYTES) return fail("the key file does not hold a signing key");
  Seed seed{};
  std::copy(bytes->begin(), bytes->end(), seed.begin());
  sodium_memzero(bytes->data(), bytes->size());
  // Held in a variable instead of returned at once, so the seed is wiped whether or not the
  // derivation succeeded.
  auto pair = key_pair_from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

int keygen(const fs::path& path) {
  if (auto ok = check_outside_repositories(path); !ok) {
    std::cerr << ok.error() << "\n";
    return 1;
  }
  Seed seed{};
  randombytes_buf(seed.data(), seed.size());
  std::string text = hex(seed) + "\n";
  std::error_code error;
  // An error here is not reported on its own: if the folder is still missing, the open below fails
  // and ends the command.
  fs::create_directories(fs::absolute(path).parent_path(), error);
  // O_EXCL: an existing key is never overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    std::cerr << "cannot create " << path << " (it must not exist yet)\n";
    return 1;
  }
  // A short write counts as failure, and fsync runs only after a full one. The text is 65 bytes:
  // 64 hex characters and the newline.
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  auto pair = key_pair_from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  sodium_memzero(text.data(), text.size());
  // The public key is printed only when the seed was written and synced, so that no public key is
  // handed out whose signing key was lost.
  if (!written || !pair) {
    std::cerr << "could not write " << path << "\n";
    return 1;
  }
  std::cout << hex(pair->public_key) << "\n";
  return 0;
}

int print_public_key(const fs::path& path) {
  auto pair = load_key(path);
  if (!pair) {
    std::cerr << pair.error() << "\n";
    return 1;
  }
  std::cout << hex(pair->public_key) << "\n";
  return 0;
}

int sign(const fs::path& path) {
  auto pair = load_key(path);
  if (!pair) {
    std::cerr << pair.error() << "\n";
    return 1;
  }
  std::string message = read_stdin();
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), pair->secret_key.data());
  std::cout << hex(signature) << "\n";
  return 0;
}

// Gives the value parse_power_payload recomputes when the input has the same set, ratings and
// cards and the format "Limited". Malformed JSON or a missing member throws and ends in main's
// handler with exit code 1.
int power_hash() {
  nlohmann::json input = nlohmann::json::parse(read_stdin());
  auto hash = quor::draft::power::power_catalog_hash(input.at("set").get<std::string>(),
                                                     input.at("format").get<std::string>(), input.at("ratings"),
                                                     input.at("cards"));
  if (!hash) {
    std::cerr << hash.error() << "\n";
    return 1;
  }
  std::cout << *hash << "\n";
  return 0;
}

int check(const fs::path& record_path, const fs::path& key_path) {
  using namespace quor::draft::catalog;
  auto record = quor::util::read_file(record_path);
  auto key = quor::util::read_file(key_path);
  if (!record || !key) {
    std::cerr << (record ? key.error() : record.error()) << "\n";
    return 1;
  }
  BuiltinCatalogSource source{*record, *key};
  auto manifest = builtin_catalog_manifest(source);
  if (!manifest) {
    std::cerr << "manifest: " << manifest.error() << "\n";
    return 1;
  }
  for (const auto& set : manifest->sets) {
    // This loop skips no set, so one that fails on just one of the two platforms ends the check
    // with exit code 1.
    for (std::string_view platform : {kNativePlatform, kBrowserPlatform}) {
      auto snapshot = builtin_catalog_snapshot(set.code, platform, source);
      if (!snapshot) {
        std::cerr << set.code << " " << platform << ": " << snapshot.error() << "\n";
        return 1;
      }
      std::cout << set.code << " " << platform << ": " << snapshot->ratings.size() << " cards, revision "
                << snapshot->power.catalog_revision << "\n";
    }
  }
  std::cout << "generation " << manifest->generation << ", " << manifest->sets.size() << " set(s) verified\n";
  return 0;
}

// Exit code 2 marks a wrong command line, 1 a command that failed.
int usage() {
  std::cerr << "usage: quor_catalog_tool keygen|public-key|sign --key PATH | power-hash | check RECORD KEYFILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // sodium_init returns 1 when the library was already set up, so only a negative value is an
  // error. It must come before the random and signing calls.
  if (sodium_init() < 0) return 1;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& command = args[0];
  // Gives a path only for exactly `--key PATH` after the command; otherwise no command matches and
  // control falls through to usage().
  auto key_path = [&]() -> std::optional<fs::path> {
    if (args.size() == 3 && args[1] == "--key") return fs::path(args[2]);
    return std::nullopt;
  };
  try {
    if (command == "keygen" && key_path()) return keygen(*key_path());
    if (command == "public-key" && key_path()) return print_public_key(*key_path());
    if (command == "sign" && key_path()) return sign(*key_path());
    if (command == "power-hash" && args.size() == 1) return power_hash();
    if (command == "check" && args.size() == 3) return check(args[1], args[2]);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return usage();
}
