#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quor::util::detail {

// One attempt of replace_file() through the given temporary name. When anything already
// stands at that name it is left alone, the call fails and `name_taken` is set.
Status replace_file_through(const std::filesystem::path& path, const std::filesystem::path& temporary,
                            std::string_view contents, unsigned mode, bool* name_taken = nullptr);

}  // namespace quor::util::detail
