#include "util/vdf_reader.h"

namespace quor::util {
namespace {

class VdfParser {
 public:
  explicit VdfParser(std::string_view text) : text_(text) {}

  Result<std::vector<VdfEntry>> read_all() {
    std::vector<VdfEntry> entries;
    if (auto done = read_pairs(entries, 0); !done) return fail(done.error());
    return entries;
  }

 private:
  enum class Token { end, open, close, text };

  std::unexpected<std::string> malformed(std::string_view reason) const {
    return fail("malformed vdf: " + std::string(reason) + " at byte " + std::to_string(at_));
  }

  void skip_space_and_comments() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        const size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // The next token; a text token's contents go to `out`.
  Result<Token> next(std::string& out) {
    skip_space_and_comments();
    if (at_ == text_.size()) return Token::end;
    const char c = text_[at_];
    if (c == '{' || c == '}') {
      ++at_;
      return c == '{' ? Token::open : Token::close;
    }
    if (c != '"') return malformed("a bare word");
    ++at_;
    out.clear();
    while (at_ < text_.size()) {
      const char d = text_[at_++];
      if (d == '"') return Token::text;
      if (d == '\0') return malformed("a NUL byte");
      if (d != '\\') {
        out.push_back(d);
        continue;
      }
      if (at_ == text_.size()) break;
      switch (text_[at_++]) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        default: --at_; return malformed("an unknown escape");
      }
    }
    return malformed("an unclosed quote");
  }

  // Pairs up to the end of the text (depth 0) or the brace that closes the block.
  Status read_pairs(std::vector<VdfEntry>& entries, size_t depth) {
    std::string key;
    std::string value;
    for (;;) {
      auto token = next(key);
      if (!token) return fail(token.error());
      if (*token == Token::end) return depth == 0 ? Status{} : malformed("an unclosed block");
      if (*token == Token::close) return depth > 0 ? Status{} : malformed("a stray closing brace");
      if (*token == Token::open) return malformed("a block without a key");
      auto after_key = next(value);
      if (!after_key) return fail(after_key.error());
      VdfEntry entry;
      entry.key = std::move(key);
      if (*after_key == Token::text) {
        entry.value = std::move(value);
      } else if (*after_key == Token::open) {
        if (depth + 1 >= kMaxVdfDepth) return malformed("blocks nested too deep");
        entry.is_block = true;
        if (auto inner = read_pairs(entry.children, depth + 1); !inner) return inner;
      } else {
        return malformed("a key without a value");
      }
      entries.push_back(std::move(entry));
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

Result<std::vector<VdfEntry>> read_vdf(std::string_view text) { return VdfParser(text).read_all(); }

}  // namespace quor::util
