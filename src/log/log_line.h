#pragma once

// One line of the game's log as the handlers take it: its text, its kinds (line_kinds.h)
// and its first JSON object, parsed once, when the first handler asks.

#include <memory>
#include <string_view>

#include "log/line_kinds.h"

namespace quor::log {

class ParsedJson;

// One line of the log as the handlers take it: its text without white space at either
// end, its kinds, and its first JSON object parsed on first use. It refers to the
// text it was made from, which must outlive it.
class LogLine {
 public:
  explicit LogLine(std::string_view raw_line);
  ~LogLine();
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  std::string_view text() const { return text_; }
  const LineKinds& kinds() const { return kinds_; }

  // The line's first balanced JSON object (see parse_line_object), parsed at the first
  // call; null when the line has none.
  const ParsedJson* object() const;

 private:
  std::string_view text_;
  LineKinds kinds_;
  mutable std::unique_ptr<ParsedJson> object_;
  mutable bool parse_tried_ = false;
};

}  // namespace quor::log
