#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "draft/ratings/seventeenlands_config.h"
#include "util/child_process.h"
#include "util/result.h"

namespace quor::draft::ratings {

// The program started when no executable is configured, found through PATH.
inline constexpr std::string_view kDefaultUploaderProgram = "seventeenlands";

// What the dashboard is told about the uploader. It never carries the token.
struct SeventeenLandsStatus {
  bool enabled = false;
  bool configured = false;  // the token is not blank
  bool running = false;     // a started uploader has not exited
  std::string executable;   // the configured program, or the default one
  std::optional<std::string> error;
  bool operator==(const SeventeenLandsStatus&) const = default;
};

// The uploader's state for the whole run. The functions below expect their caller to
// hold the state's own lock (see SeventeenLandsUploader). Dropping it stops the child.
struct SeventeenLandsClient {
  std::optional<util::ChildProcess> child;
  std::filesystem::path config_path;
  std::filesystem::path key_path;  // the key that protects the token in the settings file
  std::string token;               // unprotected, in memory only
  std::optional<std::string> executable;
  bool enabled = false;
  std::optional<std::string> last_error;  // why the last start gave no running uploader
  // The settings file was damaged at start-up and could not be moved aside: a save
  // tries again and writes nothing until it has been moved.
  bool config_unreadable_on_disk = false;
};

// Reads the settings at `config_path` (the token key lies beside it) into a new state
// with no child and no error. Never fails: a damaged file gives the defaults and is
// moved aside (util::set_damaged_file_aside), so a later save cannot overwrite it.
SeventeenLandsClient load_seventeenlands_config(const std::filesystem::path& config_path);

// Stops any child, clears the last error and, when the settings are enabled with a
// valid token, starts the uploader against the game log at `log_path`. Failures go to
// `last_error`.
void restart_seventeenlands_client(SeventeenLandsClient& client, const std::filesystem::path& log_path);

// Terminates and reaps the child, if any, and forgets it.
void stop_seventeenlands_client(SeventeenLandsClient& client);

// The current status; a child that has exited is reaped and forgotten first.
SeventeenLandsStatus seventeenlands_status(SeventeenLandsClient& client);

// Saves new settings and restarts the uploader. A null or blank `token` keeps the
// current one (a given one is trimmed); a null or blank `executable` means the default
// program. On an error nothing is written and the state, child included, is unchanged;
// a damaged settings file that still cannot be moved aside is such an error.
Result<SeventeenLandsStatus> save_seventeenlands_config(SeventeenLandsClient& client, bool enabled,
                                                        const std::optional<std::string>& token,
                                                        const std::optional<std::string>& executable,
                                                        const std::filesystem::path& log_path);

// The status as one compact JSON object: enabled, configured, running, executable,
// error (null when there is none).
std::string seventeenlands_status_json(const SeventeenLandsStatus& status);

// The answer of either uploader command for the page: the status as JSON text, or the
// command's error text.
Result<std::string> reply_seventeenlands_status(const Result<SeventeenLandsStatus>& answer);

// The uploader state behind a lock of its own, for the application's managed state.
// The lock is never held together with any other lock.
class SeventeenLandsUploader {
 public:
  // Reads `17lands.json` in `data_dir`; starts nothing.
  explicit SeventeenLandsUploader(const std::filesystem::path& data_dir);

  void restart(const std::filesystem::path& log_path);
  SeventeenLandsStatus status();
  Result<SeventeenLandsStatus> save(bool enabled, const std::optional<std::string>& token,
                                    const std::optional<std::string>& executable,
                                    const std::filesystem::path& log_path);
  // Stops a running uploader before the process ends or re-executes itself, which
  // the child's parent-death signal would not catch. The settings stay as they are.
  void stop();

 private:
  std::mutex mutex_;
  SeventeenLandsClient client_;
};

}  // namespace quor::draft::ratings
