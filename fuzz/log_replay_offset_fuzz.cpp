// Where the first read of an existing log starts: the input is the log file, and the
// first byte moves the size the caller states away from the file's own size, as when
// the log grows or is cut between the size read and the open.
#include <algorithm>

#include "fuzz/fuzz_input.h"
#include "log/replay_offset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  const int8_t skew = static_cast<int8_t>(quor::fuzz::take_selector(text));
  const auto path = quor::fuzz::write_scratch_file("Player.log", text);
  const uint64_t stated = skew < 0 && static_cast<uint64_t>(-skew) > text.size() ? 0 : text.size() + skew;
  auto start = quor::log::log_replay_offset(path, stated);
  // Never beyond the log: the stated size, or the file's own when it grew since (the
  // last game start may have been written after the caller took the size).
  if (start.offset > std::max<uint64_t>(stated, text.size())) std::abort();
  return 0;
}
