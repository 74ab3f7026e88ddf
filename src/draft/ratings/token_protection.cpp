#include "draft/ratings/token_protection.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/file_read.h"

namespace quor::draft::ratings {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key from memory when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

std::string errno_text(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

Status init_sodium() {
  if (sodium_init() < 0) return fail("cannot initialise libsodium");
  return {};
}

bool read_exactly(int fd, unsigned char* buffer, size_t size) {
  while (size > 0) {
    ssize_t got = ::read(fd, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The key is used only from a regular file of the user's own that no one else can
// read or change: anything else may hold a key chosen, or known, by someone else.
Status read_key(const std::filesystem::path& key_file, Key& key) {
  const std::string name = "key file " + key_file.string();
  auto file = util::open_regular_file(key_file, util::Links::refuse);
  if (!file) {
    if (errno == ELOOP) return fail(name + " is a symbolic link; remove it and save the settings again");
    if (errno == EISDIR || errno == EINVAL) {
      return fail(name + " is not a regular file; remove it and save the settings again");
    }
    return fail(errno_text("cannot open key file", key_file));
  }
  const struct stat& info = file->info();
  if (std::string problem = util::private_file_problem(info.st_uid, info.st_mode); !problem.empty()) {
    return fail(name + " " + problem + "; remove it and save the settings again");
  }
  const bool ok = info.st_size == static_cast<off_t>(key.size()) && read_exactly(file->fd(), key.data(), key.size());
  // A key of another size is not ours to replace: secrets sealed under it would be lost.
  if (!ok) return fail(name + " is damaged; remove it and save the settings again");
  return {};
}

// Writes a new random key to a private temporary file (created exclusively, mode 0600)
// and links it into place, so a reader never sees a partial key and nothing already at
// the name, a key or a link, is ever replaced or followed.
Status create_key(const std::filesystem::path& key_file) {
  std::string temporary = key_file.string() + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return fail(errno_text("cannot create key file", key_file));
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, fresh.key.data(), fresh.key.size()) && ::fsync(fd) == 0;
  written = (::close(fd) == 0) && written;
  Status result;
  if (!written) {
    result = fail(errno_text("cannot write key file", key_file));
  } else if (::link(temporary.c_str(), key_file.c_str()) != 0 && errno != EEXIST) {
    result = fail(errno_text("cannot create key file", key_file));
  }
  ::unlink(temporary.c_str());
  return result;
}

Status load_or_create_key(const std::filesystem::path& key_file, Key& key) {
  // A link at the name, even a dangling one, is never followed: read_key refuses it.
  std::error_code error;
  if (std::filesystem::symlink_status(key_file, error).type() == std::filesystem::file_type::not_found) {
    if (auto created = create_key(key_file); !created) return created;
  }
  return read_key(key_file, key);
}

}  // namespace

Result<std::string> protect_token(const std::filesystem::path& key_file, std::string_view secret) {
  if (auto ready = init_sodium(); !ready) return fail(ready.error());
  KeyHolder holder;
  if (auto loaded = load_or_create_key(key_file, holder.key); !loaded) return fail(loaded.error());

  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
  unsigned char* nonce = sealed.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nonce,
                        holder.key.data());

  std::string text(sodium_base64_encoded_len(sealed.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::optional<std::string> unprotect_token(const std::filesystem::path& key_file, std::string_view stored) {
  if (stored.empty() || !init_sodium()) return std::nullopt;
  std::vector<unsigned char> sealed(stored.size());
  size_t sealed_size = 0;
  // Strict: no ignored characters, padding required, nothing may follow.
  if (sodium_base642bin(sealed.data(), sealed.size(), stored.data(), stored.size(), nullptr, &sealed_size, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (sealed_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;

  KeyHolder holder;
  if (!read_key(key_file, holder.key)) return std::nullopt;
  const unsigned char* nonce = sealed.data();
  const unsigned char* box = sealed.data() + crypto_secretbox_NONCEBYTES;
  size_t box_size = sealed_size - crypto_secretbox_NONCEBYTES;
  std::string secret(box_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()), box, box_size, nonce,
                                 holder.key.data()) != 0) {
    return std::nullopt;
  }
  return secret;
}

}  // namespace quor::draft::ratings
