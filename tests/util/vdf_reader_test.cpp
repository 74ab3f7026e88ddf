#include "util/vdf_reader.h"

#include <gtest/gtest.h>

namespace quor::util {
namespace {

// An entry tree written back compactly: key=value, key{...}, pairs separated by ";".
std::string shape(const std::vector<VdfEntry>& entries) {
  std::string out;
  for (const VdfEntry& entry : entries) {
    if (!out.empty()) out += ";";
    out += entry.key;
    out += entry.is_block ? "{" + shape(entry.children) + "}" : "=" + entry.value;
  }
  return out;
}

TEST(ReadVdf, ReadsPairsAndBlocks) {
  struct Case {
    const char* text;
    const char* shape;
  };
  const Case cases[] = {
      {"", ""},
      {"  // only a comment\n", ""},
      {R"("a" "1")", "a=1"},
      {"\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/home/ann/Steam\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"2141910\"\t\"9\"\n"
       "\t\t}\n\t}\n}\n",
       "libraryfolders{0{path=/home/ann/Steam;apps{2141910=9}}}"},
      {R"("a"{}"b""")", "a{};b="},
      {R"("k" "C:\\Games \"x\" \n\t" // trailing comment)", "k=C:\\Games \"x\" \n\t"},
      {"\"x\" // between key and value\n \"y\"", "x=y"},
      {"\"\xc3\xa9t\xc3\xa9\" \"caf\xc3\xa9\"", "\xc3\xa9t\xc3\xa9=caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    auto entries = read_vdf(c.text);
    ASSERT_TRUE(entries) << c.text << ": " << entries.error();
    EXPECT_EQ(shape(*entries), c.shape) << c.text;
  }
}

TEST(ReadVdf, RefusesMalformedText) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {R"(libraryfolders { })", "a bare word at byte 0"},
      {R"("a" "b)", "an unclosed quote"},
      {R"("a" "b\)", "an unclosed quote"},
      {R"("a" "\q")", "an unknown escape at byte 6"},
      {R"("a" { "b" "c")", "an unclosed block"},
      {R"("a" "b" })", "a stray closing brace"},
      {R"("a")", "a key without a value"},
      {R"("a" })", "a key without a value"},
      {R"({ "a" "b" })", "a block without a key"},
      {std::string("\"a\" \"b\0c\"", 9), "a NUL byte"},
      {R"("a" "1" "b" [$WIN32])", "a bare word"},
  };
  for (const Case& c : cases) {
    auto entries = read_vdf(c.text);
    ASSERT_FALSE(entries) << c.text;
    EXPECT_NE(entries.error().find(c.reason), std::string::npos) << c.text << ": " << entries.error();
    EXPECT_TRUE(entries.error().starts_with("malformed vdf: ")) << entries.error();
  }
}

TEST(ReadVdf, RefusesBlocksNestedTooDeep) {
  std::string deep;
  for (size_t i = 0; i < kMaxVdfDepth - 1; ++i) deep += "\"k\" { ";
  std::string closing(2 * (kMaxVdfDepth - 1), ' ');
  for (size_t i = 0; i < kMaxVdfDepth - 1; ++i) closing[2 * i] = '}';
  EXPECT_TRUE(read_vdf(deep + closing)) << "as deep as allowed";
  auto too_deep = read_vdf("\"k\" { " + deep + closing + "}");
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().find("nested too deep"), std::string::npos) << too_deep.error();
  // A hostile depth ends at the cap, long before the stack would.
  std::string hostile;
  for (int i = 0; i < 200'000; ++i) hostile += "\"k\"{";
  EXPECT_FALSE(read_vdf(hostile));
}

}  // namespace
}  // namespace quor::util
