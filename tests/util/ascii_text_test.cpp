#include "util/ascii_text.h"

#include <gtest/gtest.h>

namespace quor::util {
namespace {

TEST(AsciiText, CaseFoldingTouchesOnlyAsciiLetters) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  const Case cases[] = {
      {"Destroy Target ÉLAN", "destroy target Élan", "DESTROY TARGET ÉLAN"},
      {"lci-PremierDraft_2", "lci-premierdraft_2", "LCI-PREMIERDRAFT_2"},
      {"@[`{", "@[`{", "@[`{"},  // the bytes next to A-Z and a-z stay
      {std::string_view("a\xff\0Z", 4), std::string_view("a\xff\0z", 4), std::string_view("A\xff\0Z", 4)},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_ascii(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper_ascii(c.text), c.upper) << c.text;
  }
}

TEST(AsciiText, EqualityIgnoresOnlyAsciiCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"LCI", "lci", true},
      {"", "", true},
      {"lci", "lcii", false},  // a prefix is not equal
      {"lcii", "lci", false},
      {"ÉLAN", "élan", false},  // letters outside ASCII keep their case
      {"[", "{", false},        // '[' is not an upper-case '{'
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(AsciiText, CharacterClassesOfWholeTexts) {
  struct Case {
    std::string_view text;
    bool alphanumeric;
    bool digits;
  };
  const Case cases[] = {
      {"", true, false},  // the empty text has no wrong byte, but no digit either
      {"0123456789", true, true},
      {"LCI2024", true, false},
      {"12 ", false, false},
      {"-1", false, false},
      {"١٢", false, false},  // Arabic-Indic digits are not ASCII
      {"a_b", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ascii_alphanumeric(c.text), c.alphanumeric) << c.text;
    EXPECT_EQ(all_ascii_digits(c.text), c.digits) << c.text;
  }
}

TEST(AsciiText, JoinWordsPutsOneBlankBetweenWords) {
  struct Case {
    std::vector<std::string> words;
    std::string joined;
  };
  const Case cases[] = {
      {{}, ""},
      {{"Land"}, "Land"},
      {{"Legendary", "Creature", "Elf"}, "Legendary Creature Elf"},
      {{"", "Instant"}, "Instant"},  // no blank before the first text
  };
  for (const auto& c : cases) EXPECT_EQ(join_words(c.words), c.joined);
}

}  // namespace
}  // namespace quor::util
