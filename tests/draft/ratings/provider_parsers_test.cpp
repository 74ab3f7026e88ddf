/*
 * Feeds small payloads to the parser of each rating provider and compares the whole list that
 * comes back, so the order, the notes and the dropped rows matter as much as the values. The text
 * helpers for HTML, labelled scores and CSV have their own tables. The parsers report no errors: a
 * bad row is left out, and a payload without usable rows gives an empty list.
 */
#include "draft/ratings/provider_parsers.h"

#include <gtest/gtest.h>

namespace quor::draft::ratings {
namespace {

// Fills the record by position: name, score, grade, note. A scored record has no grade, and a
// graded one no score, so a parser that set both would fail the comparison.
SupplementalRating scored(std::string name, double score, std::optional<std::string> note = std::nullopt) {
  return {std::move(name), score, std::nullopt, std::move(note)};
}

SupplementalRating graded(std::string name, std::string grade, std::optional<std::string> note = std::nullopt) {
  return {std::move(name), std::nullopt, std::move(grade), std::move(note)};
}

using Ratings = std::vector<SupplementalRating>;

TEST(ProviderParsers, DecodesHtmlFragments) {
  struct Case {
    std::string html;
    std::string text;
  };
  // An escaped ampersand is decoded once and before the quotes: "&amp;amp;" ends as "&amp;", while
  // "&amp;quot;" goes all the way to a quote mark. "&lt;" stays as written. A tag that never
  // closes swallows the rest of the text.
  const Case cases[] = {
      {"  Foo\n<b>Bar</b> ", "Foo Bar"},
      {"Tom&#8217;s &#039;Tale&apos;", "Tom's 'Tale'"},
      {"a &amp;amp; b", "a &amp; b"},
      {"&amp;quot;x&quot;", "\"x\""},
      {"1 &lt; 2", "1 &lt; 2"},
      {"Oops > here <i unclosed", "Oops here"},
      {"\u00A0Wide\u2003space\u3000", "Wide space"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_html_entities(c.html), c.text) << c.html;
}

TEST(ProviderParsers, LabelledScoreTakesTheFirstLabel) {
  struct Case {
    std::string text;
    std::optional<double> score;
  };
  // Only the first label counts, so "x AI Rating: 2" gives nothing although a later label has a
  // number. A malformed number such as 1.2.3 is refused as a whole, not read as 1.2.
  const Case cases[] = {
      {"AI Rating: 3.5 / 5", 3.5}, {"AI Rating:4", 4.0}, {"AI Rating: -", std::nullopt},
      {"AI Rating: x3", std::nullopt}, {"AI Rating: 10", std::nullopt}, {"AI Rating:\n\t 0", 0.0},
      {"AI Rating: 1.2.3", std::nullopt}, {"AI Rating: x AI Rating: 2", std::nullopt}, {"no label 3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(labelled_score(c.text, "AI Rating:"), c.score) << c.text;
}

TEST(ProviderParsers, Draftsim) {
  struct Case {
    std::string payload;
    Ratings expected;
  };
  // A name takes the next myrating after it, even past another name: Lost gets Found's 2.0, and
  // Found itself gives no record. Underscores in names become spaces. Ratings of 7 and -0.5 are
  // dropped, as are a number with a leading space and one whose closing quote is missing.
  const Case cases[] = {
      {R"(var cards = [{name:"Card_One",myrating:"3.5"},{name:"Card Two",myrating:"7"}];)", {scored("Card One", 3.5)}},
      {R"([{name:"Card",myrating:" 3.5"}])", {}},
      {R"([{name:"",myrating:"2"}])", {}},
      {R"(no cards here)", {}},
      {R"([{name:"Lost",cost:1},{name:"Found",myrating:"2.0"},{name:"Last",myrating:"1"}])",
       {scored("Lost", 2.0), scored("Last", 1.0)}},
      {R"([{name:"A",myrating:"+2.5e0"},{name:"B",myrating:"-0.5"},{name:"C",myrating:"4)", {scored("A", 2.5)}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_draftsim_payload(c.payload), c.expected) << c.payload;
}

TEST(ProviderParsers, Aetherhub) {
  const std::string page = R"(<html>
    <h3 class="card"><a href="/c/1">Tom &amp;amp; Jerry</a></h3>
      <div>AI Rating: 3.5 / 5</div><div>Pro Rating: 4.0</div>
      <p class="note">Great  <b>early</b> pick</p><p>Second paragraph</p>
    <h3>Only Pro</h3><span>Pro Rating: 2</span><p></p><p>Later text</p>
    <h3> <i></i> </h3><div>AI Rating: 5</div>
    <h3>No Paragraph</h3>AI Rating: 1 Pro Rating: 1.5
  </html>)";
  const AetherhubRatings ratings = parse_aetherhub_payload(page);
  // The heading without text gives no record, and its score of 5 does not slip to a neighbouring
  // card.
  EXPECT_EQ(ratings.ai, (Ratings{scored("Tom &amp; Jerry", 3.5), scored("No Paragraph", 1.0)}));
  // Only pro ratings carry the note, taken from the first paragraph after the heading. For Only
  // Pro that paragraph is empty, so the note is absent and "Later text" is not used in its place.
  EXPECT_EQ(ratings.pro, (Ratings{scored("Tom &amp; Jerry", 4.0, "Great early pick"), scored("Only Pro", 2.0),
                                  scored("No Paragraph", 1.5)}));
  EXPECT_TRUE(parse_aetherhub_payload("<h3>Unclosed heading").ai.empty());
}

TEST(ProviderParsers, CardGameBase) {
  const std::string page = R"(
    <table class="other"><tr><td>Ignored</td><td>A</td></tr></table>
    <table class="tierlist">
      <tr><th>Card</th><th>Grade</th></tr>
      <tr><td>Name</td><td>Grade</td></tr>
      <tr><td class="n"><a>Card A</a></td><td>b+</td><td>extra</td></tr>
      <tr><td></td><td>A</td></tr>
      <tr><td>Card B</td><td> C- </td></tr>
      <tr><td>Card C</td></tr>
    </table>
    <table class="tierlist"><tr><td>Card D</td><td>F</td></tr>)";
  // Only the first table of class tierlist is read, so Card D is missing. The row "Name, Grade"
  // falls out, as do rows with an empty name or a single cell. The grade keeps its letter case but
  // loses the spaces around it.
  EXPECT_EQ(parse_card_game_base_payload(page), (Ratings{graded("Card A", "b+"), graded("Card B", "C-")}));
}

TEST(ProviderParsers, CommunitySheet) {
  struct Case {
    std::string payload;
    Ratings expected;
  };
  // The header row may follow a title row, and its names match in any letter case with spaces
  // trimmed; without a header nothing is read. A flag column counts for "y" or "Y" but not for
  // "yes", so Alpha is no build-around. Gamma's E and Delta's C followed by a quote mark are not
  // grades, and Beta has none, so all three are dropped.
  const Case cases[] = {
      {"title row,,\n Name , CS ,Best In, Build Around \r\n\"Card, The\",B,\"UB, UR\",Y\n",
       {graded("Card, The", "B", "best in UB, UR \u00B7 build-around")}},
      {"name,cs,good in,poor in,trick/removal,build around\n"
       "Alpha,A-,WU,,y,yes\n"
       "Beta\n"
       "Gamma,E,WU\n"
       " Delta ,\"C\"\"\"\n"
       "\"Eps\"ilon,C+, , RG ,n,y",
       {graded("Alpha", "A-", "good in WU \u00B7 trick/removal"), graded("Epsilon", "C+", "poor in RG \u00B7 build-around")}},
      {"Card,B\nOther,C\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_community_sheet_payload(c.payload), c.expected) << c.payload;
}

TEST(ProviderParsers, CsvRecordsKeepQuotedSeparators) {
  // A line break inside quotes belongs to the field, and a doubled quote stands for one. The blank
  // line counts as a record with one empty field, which makes three; the final line break adds no
  // fourth.
  const auto records = read_csv_records("a,\"b,\nc\"\n\n\"x\"\"y\",z\r\n");
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"a", "b,\nc"}));
  EXPECT_EQ(records[1], (std::vector<std::string>{""}));
  EXPECT_EQ(records[2], (std::vector<std::string>{"x\"y", "z"}));
}

TEST(ProviderParsers, LimitedLevelUps) {
  struct Case {
    std::string payload;
    Ratings expected;
  };
  // The sign of trend picks the word: -1 is down, 2 is up, 0 is unchanged. The trend is left out
  // of the note when it is not a signed 64-bit integer (2.0, or 9223372036854775808, one past the
  // largest) or when trend_from is blank. Notes run in the order comment, trend, flags. A Bonus
  // Sheet card is dropped, but an inclusion_type that is not text is ignored and the card stays.
  const Case cases[] = {
      {R"({"ratings": [{"name": " Card A ", "tier": "A-", "trend": -1, "trend_from": " B ",
                        "flags": {"synergy": true, "buildaround": false}}]})",
       {graded("Card A", "A-", "down from B \u00B7 synergy")}},
      {R"({"ratings": [{"name": "Card B", "tier": "C", "comment": " solid ", "trend": 2, "trend_from": "C-",
                        "inclusion_type": "Main Set", "flags": {"buildaround": true}}]})",
       {graded("Card B", "C", "solid \u00B7 up from C- \u00B7 build-around")}},
      {R"({"ratings": [{"name": "Card C", "tier": "B", "trend": 0, "trend_from": "B"}]})",
       {graded("Card C", "B", "unchanged from B")}},
      {R"({"ratings": [{"name": "Card D", "tier": "B", "trend": 2.0, "trend_from": "C"},
                       {"name": "Card E", "tier": "B", "trend": 9223372036854775808, "trend_from": "C"},
                       {"name": "Card F", "tier": "B", "trend": 1, "trend_from": " "}]})",
       {graded("Card D", "B"), graded("Card E", "B"), graded("Card F", "B")}},
      {R"({"ratings": [{"name": "Bonus", "tier": "A", "inclusion_type": "Bonus Sheet"},
                       {"name": "Odd", "tier": "A", "inclusion_type": 5},
                       {"name": "", "tier": "A"}, {"name": "NoTier"}, {"name": "BadTier", "tier": "E"}, 7]})",
       {graded("Odd", "A")}},
      {R"({"ratings": {"name": "x"}})", {}},
      {R"(not json)", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_limited_level_ups_payload(c.payload), c.expected) << c.payload;
}

}  // namespace
}  // namespace quor::draft::ratings
