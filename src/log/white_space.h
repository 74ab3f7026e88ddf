#pragma once

// Unicode white space inside UTF-8 text, found without decoding the whole text.

#include <cstddef>
#include <string_view>

namespace quor::log {

// The byte length of the white-space character that starts at `pos`, or 0 when the
// character there is not white space (an invalid sequence is not white space).
size_t white_space_length_at(std::string_view text, size_t pos);

// The byte length of the white-space character that ends `text`, or 0.
size_t trailing_white_space_length(std::string_view text);

// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

// `text` without the white space at its start.
std::string_view skip_white_space(std::string_view text);

// The position of the first white-space character of `text`, or its size.
size_t white_space_position(std::string_view text);

}  // namespace quor::log
