#include "log/log_line.h"

#include "log/line_text.h"
#include "log/log_json.h"

namespace quor::log {

LogLine::LogLine(std::string_view raw_line) : text_(trim_log_line(raw_line)), kinds_(classify_line(text_)) {}

LogLine::~LogLine() = default;

const ParsedJson* LogLine::object() const {
  if (!parse_tried_) {
    parse_tried_ = true;
    if (auto parsed = parse_line_object(text_)) object_ = std::make_unique<ParsedJson>(std::move(*parsed));
  }
  return object_.get();
}

}  // namespace quor::log
