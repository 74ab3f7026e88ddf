#include "util/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace quor::util {
namespace {

namespace fs = std::filesystem;
using quor::testing::Planted;

// The one way every reader of a file it did not make opens it: whatever stands at the
// name is opened without blocking and kept only when it is a regular file, and the
// reason comes with an errno the caller can tell apart.
TEST(OpenRegularFile, KeepsOnlyRegularFiles) {
  struct Case {
    std::optional<Planted> kind;  // none: a regular file
    Links links;
    int error;  // 0: opened
  };
  const Case cases[] = {
      {std::nullopt, Links::refuse, 0},          {Planted::link_to_outside, Links::follow, 0},
      {Planted::link_to_outside, Links::refuse, ELOOP}, {Planted::dangling_link, Links::refuse, ELOOP},
      {Planted::dangling_link, Links::follow, ENOENT},  {Planted::fifo, Links::follow, EINVAL},
      {Planted::link_to_dev_zero, Links::follow, EINVAL}, {Planted::directory, Links::follow, EISDIR},
  };
  for (const OpenFor purpose : {OpenFor::read, OpenFor::read_write_create}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.kind ? static_cast<int>(*c.kind) : -1) + " " +
                   std::to_string(static_cast<int>(c.links)) + " " + std::to_string(static_cast<int>(purpose)));
      quor::testing::TempDir dir;
      const fs::path at = dir / "file";
      if (c.kind) {
        quor::testing::plant(at, *c.kind, dir / "outside");
      } else {
        dir.write("file", "text");
      }
      // A dangling link is not made into a file when links are refused.
      const int expected = purpose == OpenFor::read_write_create && c.kind == Planted::dangling_link &&
                                   c.links == Links::follow
                               ? 0
                               : c.error;
      if (c.kind == Planted::link_to_dev_zero && purpose == OpenFor::read_write_create) continue;
      auto file = open_regular_file(at, c.links, purpose);
      const int error = errno;
      EXPECT_EQ(file ? 0 : error, expected) << (file ? "" : file.error());
      if (file) {
        EXPECT_TRUE(S_ISREG(file->info().st_mode));
      }
    }
  }
  quor::testing::TempDir dir;
  auto made = open_regular_file(dir / "new", Links::refuse, OpenFor::read_write_create);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->info().st_mode & 07777, 0600u);
  EXPECT_FALSE(open_regular_file(dir / "missing", Links::refuse));
}

}  // namespace
}  // namespace quor::util
