#include "util/unicode.h"

#include <gtest/gtest.h>

namespace quor::util {
namespace {

// How the card-name key is built from these pieces: letters and digits of any
// script, each replaced by its full lower-case mapping.
std::string alnum_lower(std::string_view text) {
  std::string key;
  for (char32_t c : decode_utf8(text)) {
    if (is_alphanumeric(c)) append_lower_case(key, c);
  }
  return key;
}

TEST(Unicode, AlphanumericLowerCaseKeepsLettersOfEveryScript) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {"Lim-Dûl's Vault", "limdûlsvault"},
      {"Fire // Ice", "fireice"},
      {"İstanbul", "i\u0307stanbul"},  // capital dotted I lowers to two code points
      {"ΣΟΦΟΣ Ἀθηνᾶ", "σοφοσἀθηνᾶ"},   // no final-sigma rule: each letter on its own
      {"Ⅻ ½ ٣ ३", "ⅻ½٣३"},             // letter numbers, other numbers, other scripts' digits
      {"  \t\u00a0!?'-", ""},
      {"\xffZ\xc0\xafQ", "zq"},  // invalid bytes are dropped with the punctuation
  };
  for (const auto& c : cases) EXPECT_EQ(alnum_lower(c.name), c.key) << c.name;
}

TEST(Unicode, LowerCaseMappingOfSingleCodePoints) {
  struct Case {
    char32_t code_point;
    std::u32string lowered;
  };
  const Case cases[] = {
      {U'A', U"a"},
      {U'z', U"z"},
      {U'7', U"7"},
      {U'\u0130', U"i\u0307"},         // İ
      {U'\u03A3', U"\u03C3"},          // Σ on its own is never final
      {U'\u01C4', U"\u01C6"},          // Ǆ
      {U'\u00DF', U"\u00DF"},          // ß has no lower-case change
      {U'\u1E9E', U"\u00DF"},          // ẞ
      {U'\U00010400', U"\U00010428"},  // Deseret, outside the basic plane
      {U'\uFFFD', U"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lower_case_mapping(c.code_point), c.lowered) << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(Unicode, LowerCasingOfTexts) {
  EXPECT_EQ(to_lower_unicode("Destroy Target ÉLAN İ"), "destroy target élan i\u0307");
  EXPECT_EQ(to_lower_unicode("ΣΑΣ"), "σασ");
  EXPECT_EQ(to_lower_unicode("A\xffZ"), "a\uFFFDz");
}

TEST(Unicode, UpperCaseMappingOfSingleCodePoints) {
  struct Case {
    char32_t code_point;
    std::u32string uppered;
  };
  const Case cases[] = {
      {U'a', U"A"},
      {U'Z', U"Z"},
      {U'7', U"7"},
      {U'\u00DF', U"SS"},             // ß grows to two letters
      {U'\u00E9', U"\u00C9"},          // é
      {U'\u03C2', U"\u03A3"},          // final sigma
      {U'\u0149', U"\u02BCN"},         // ŉ
      {U'\U00010428', U"\U00010400"},  // Deseret, outside the basic plane
      {U'\uFFFD', U"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(upper_case_mapping(c.code_point), c.uppered) << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(Unicode, CuttingToCharactersNeverSplitsOne) {
  struct Case {
    std::string text;
    size_t max_characters;
    std::string kept;
  };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"", 0, ""},
      {"abc", 0, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},                  // é is two bytes
      {"a\xF0\x9F\x83\x8F" "b", 2, "a\xF0\x9F\x83\x8F"},                  // a four-byte character
      {"a\xF0\x9F\x83\x8F" "b", 1, "a"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 1, "\xE6\x97\xA5"},
      {"\xFF\xFE" "ab", 3, "\xFF\xFE" "a"},                                // invalid bytes count one each
      {"\x80\x80" "a", 1, "\x80\x80"},                                     // a stray byte at the start counts
      {"a\x80\x80\x80\x80\x80\x80", 1, "a\x80\x80\x80"},                    // past three, a stray counts
      {std::string(100000, '\x80'), 3, std::string(12, '\x80')},            // a run of strays stays bounded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_to_characters(c.text, c.max_characters), c.kept) << c.text << " " << c.max_characters;
  }
}

TEST(Unicode, CodePointProperties) {
  struct Case {
    char32_t code_point;
    bool alphabetic;
    bool numeric;
    bool white_space;
  };
  const Case cases[] = {
      {U'a', true, false, false},       {U'û', true, false, false},       {U'中', true, false, false},
      {U'\u0663', false, true, false},  // Arabic-Indic digit three (Nd)
      {U'\u216B', true, true, false},   // Roman numeral twelve (Nl, also Alphabetic)
      {U'\u00BD', false, true, false},  // vulgar fraction one half (No)
      {U'\'', false, false, false},     {U'-', false, false, false},      {U' ', false, false, true},
      {U'\t', false, false, true},      {U'\u0085', false, false, true},  {U'\u00A0', false, false, true},
      {U'\u3000', false, false, true},  {U'\u200B', false, false, false},  // zero-width space is not White_Space
      {U'\uFFFD', false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.code_point), c.alphabetic) << std::hex << static_cast<std::uint32_t>(c.code_point);
    EXPECT_EQ(is_numeric(c.code_point), c.numeric) << std::hex << static_cast<std::uint32_t>(c.code_point);
    EXPECT_EQ(is_white_space(c.code_point), c.white_space) << std::hex << static_cast<std::uint32_t>(c.code_point);
  }
}

TEST(Unicode, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"  x  ", "x"},
      {"\u3000\u00a0x y\t\r\n", "x y"},
      {"\r\n[UnityCrossThreadLogger]1/2/2024\u2003", "[UnityCrossThreadLogger]1/2/2024"},
      {"", ""},
      {" \t\u3000 ", ""},
      {"\xff x \xff", "\xff x \xff"},  // invalid bytes are not white space
      {" x\xe3\x80", "x\xe3\x80"},     // a truncated sequence at the end stays
      {"\u200bx\u200b", "\u200bx\u200b"},
      {" \u3000\tx\u00a0 \u2003", "x"},  // ASCII and other white space mixed at both ends
      {"\x1cx\x1f", "\x1cx\x1f"},        // ASCII separators are not White_Space
      {"\v\fx\u0085", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Unicode, BlankMeansNothingButWhiteSpace) {
  struct Case {
    std::string_view text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\n\v\f", true},
      {"\u00a0\u3000\u2028", true},
      {"\u200b", false},  // zero-width space is not White_Space
      {" x ", false},
      {"\xff", false},    // an invalid byte is not white space
      {std::string_view("\0", 1), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
}

TEST(Unicode, DecodingValidatesAndReplacesBrokenSequences) {
  struct Case {
    std::string_view bytes;
    bool valid;
    std::u32string code_points;
  };
  const Case cases[] = {
      {"", true, U""},
      {"aû中\U0001F600", true, U"aû中\U0001F600"},
      {"\xef\xbf\xbd", true, U"\uFFFD"},  // a real replacement character
      {"a\xff"
       "b",
       false,
       U"a\uFFFD"
       "b"},
      {"\xc0\xaf", false, U"\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", false, U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", false, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"x\xe2\x82", false, U"x\uFFFD"},                          // truncated at the end
      {std::string_view("a\0b", 3), true, std::u32string(U"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(decode_utf8(c.bytes), c.code_points) << c.bytes;
  }
}

TEST(Unicode, EncodingRoundTripsAndReplacesNonScalars) {
  const std::string text = "Lim-Dûl ἈΘΗΝᾶ 中 \U0001F600";
  EXPECT_EQ(encode_utf8(decode_utf8(text)), text);
  std::string out;
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\uFFFD\uFFFD");
}

}  // namespace
}  // namespace quor::util
