#pragma once

#include <cstddef>
#include <functional>

#include "config/app_config.h"
#include "util/result.h"

namespace quor::config {

inline constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs `builder` on a thread of its own with an 8 MiB stack and waits for it. A
// thread that cannot start, or a builder that throws, is an error.
Result<GeneratedContext> build_on_large_stack(const std::function<GeneratedContext()>& builder);

// Start-up's form: builds the context from the built-in asset table (or with
// `builder`), and on any failure writes one line to the standard error stream and
// ends the process with exit code 101.
GeneratedContext build_context_or_exit(const std::function<GeneratedContext()>& builder = {});

}  // namespace quor::config
