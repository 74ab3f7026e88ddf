/*
 * Runs the 17Lands uploader as a child process and keeps its settings, its handle and its last
 * start error in one SeventeenLandsClient. Loading fills that state from disk; a save checks the
 * new values, writes them to the file, takes them into the state and then restarts the child, so
 * memory never runs ahead of the file. Asking for the status also does upkeep, because it drops a
 * child that has ended. The class at the end calls the free functions under one mutex; they take
 * no lock themselves, which lets them call one another.
 */
#include "draft/ratings/seventeenlands_uploader.h"

#include <nlohmann/json.hpp>

#include "draft/ratings/token_protection.h"
#include "util/damaged_file.h"
#include "util/unicode.h"

namespace quor::draft::ratings {
namespace {

constexpr std::string_view kTokenRequiredMessage = "A valid 17Lands client token is required when upload is enabled.";
constexpr std::string_view kEnterValidTokenMessage = "Enter a valid 17Lands client token.";
constexpr std::string_view kTokenTooLongMessage =
    "The 17Lands client token is too long: a client token is 36 characters.";

// Used both for the start and for the status, so the name shown is the name that is run.
std::string program_of(const std::optional<std::string>& executable) {
  return executable ? *executable : std::string(kDefaultUploaderProgram);
}

}  // namespace

SeventeenLandsClient load_seventeenlands_config(const std::filesystem::path& config_path) {
  SeventeenLandsClient client;
  client.config_path = config_path;
  client.key_path = config_path.parent_path() / kTokenKeyFileName;
  auto read = read_seventeenlands_config_file(client.config_path, client.key_path);
  // A missing file reads as the defaults without an error, so a first start sets nothing aside.
  // The flag goes up only when the file is damaged and the move fails too.
  if (!read) client.config_unreadable_on_disk = !util::set_damaged_file_aside(client.config_path, read.error());
  SeventeenLandsConfig config = read.value_or(SeventeenLandsConfig{});
  client.enabled = config.enabled;
  client.token = std::move(config.token);
  client.executable = std::move(config.executable);
  return client;
}

void stop_seventeenlands_client(SeventeenLandsClient& client) {
  // Moving from an optional leaves it engaged with a moved-from child, hence the reset. The state
  // is already empty by the time stop() runs.
  std::optional<util::ChildProcess> child = std::move(client.child);
  client.child.reset();
  if (child) child->stop();
}

void restart_seventeenlands_client(SeventeenLandsClient& client, const std::filesystem::path& log_path) {
  // Comes before every check, so switching upload off ends the running child, and a new one never
  // starts beside the old.
  stop_seventeenlands_client(client);
  client.last_error.reset();
  // Being switched off is no error: last_error stays empty even when the token is malformed.
  if (!client.enabled) return;
  // Only a token of the client token form is ever handed to the uploader.
  if (!is_uuid_v4_token(client.token)) {
    client.last_error = std::string(kEnterValidTokenMessage);
    return;
  }
  std::string program = program_of(client.executable);
  // The log path goes over as its bytes, so the uploader opens exactly that file.
  auto child = util::ChildProcess::start({program, "--token", client.token, "--log_file", log_path.string()});
  if (!child) {
    // Only the program and the system's reason: the command line holds the token.
    client.last_error = "Could not start " + program + ": " + child.error();
    return;
  }
  client.child.emplace(std::move(*child));
}

SeventeenLandsStatus seventeenlands_status(SeventeenLandsClient& client) {
  bool running = false;
  if (client.child) {
    auto exited = client.child->has_exited();
    if (exited && !*exited) {
      running = true;
    } else if (exited) {
      // An exit is not recorded in last_error, so an uploader that started and then ended shows as
      // not running, with no error.
      client.child.reset();
    }
    // When the question itself fails the child is kept but not counted as running.
  }
  return SeventeenLandsStatus{
      .enabled = client.enabled,
      .configured = !util::is_blank(client.token),
      .running = running,
      .executable = program_of(client.executable),
      .error = client.last_error,
  };
}

Result<SeventeenLandsStatus> save_seventeenlands_config(SeventeenLandsClient& client, bool enabled,
                                                        const std::optional<std::string>& token,
                                                        const std::optional<std::string>& executable,
                                                        const std::filesystem::path& log_path) {
  // The new settings are built apart from the client, so a refused value leaves the state as it
  // was.
  SeventeenLandsConfig config{.enabled = enabled, .token = client.token, .executable = std::nullopt};
  if (token && !util::is_blank(*token)) config.token = std::string(util::trim_white_space(*token));
  // Measured after trimming. A 40-character token passes here and is saved while upload is off;
  // with upload on, the form check below refuses it.
  if (config.token.size() > kMaxTokenLength) return fail(std::string(kTokenTooLongMessage));
  if (executable && !util::is_blank(*executable)) config.executable = *executable;
  if (enabled && !is_uuid_v4_token(config.token)) return fail(std::string(kTokenRequiredMessage));

  if (client.config_unreadable_on_disk) {
    auto aside = util::set_damaged_file_aside(client.config_path, "it could not be read at start-up");
    std::error_code ignored;
    // A failed move does not matter if the file has gone in the meantime. symlink_status looks at
    // the link itself, so a dangling link still counts as present.
    if (!aside && std::filesystem::symlink_status(client.config_path, ignored).type() !=
                      std::filesystem::file_type::not_found) {
      return fail(aside.error());
    }
    // Without this the next save would move aside the good file written below.
    client.config_unreadable_on_disk = false;
  }
  // Written before the state changes: if the write fails, the old child keeps running with the old
  // settings.
  if (auto written = write_seventeenlands_config(client.config_path, client.key_path, config); !written) {
    return fail(written.error());
  }
  client.enabled = config.enabled;
  client.token = std::move(config.token);
  client.executable = std::move(config.executable);
  // A failed start does not fail the save, since the settings are already on disk; the reason
  // comes back in the status's error field.
  restart_seventeenlands_client(client, log_path);
  return seventeenlands_status(client);
}

std::string seventeenlands_status_json(const SeventeenLandsStatus& status) {
  nlohmann::ordered_json object;
  object["enabled"] = status.enabled;
  object["configured"] = status.configured;
  object["running"] = status.running;
  object["executable"] = status.executable;
  object["error"] = status.error ? nlohmann::ordered_json(*status.error) : nullptr;
  // The program name and the error text may hold bytes that are not UTF-8; the replace handler
  // substitutes them where the default one would throw.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::string> reply_seventeenlands_status(const Result<SeventeenLandsStatus>& answer) {
  if (!answer) return fail(answer.error());
  return seventeenlands_status_json(*answer);
}

SeventeenLandsUploader::SeventeenLandsUploader(const std::filesystem::path& data_dir)
    : client_(load_seventeenlands_config(data_dir / kSeventeenLandsConfigFileName)) {}

void SeventeenLandsUploader::restart(const std::filesystem::path& log_path) {
  std::lock_guard lock(mutex_);
  restart_seventeenlands_client(client_, log_path);
}

SeventeenLandsStatus SeventeenLandsUploader::status() {
  std::lock_guard lock(mutex_);
  return seventeenlands_status(client_);
}

Result<SeventeenLandsStatus> SeventeenLandsUploader::save(bool enabled, const std::optional<std::string>& token,
                                                          const std::optional<std::string>& executable,
                                                          const std::filesystem::path& log_path) {
  // Held across the checks, the write and the restart, so two saves cannot interleave and a status
  // call sees the state before or after, not between.
  std::lock_guard lock(mutex_);
  return save_seventeenlands_config(client_, enabled, token, executable, log_path);
}

void SeventeenLandsUploader::stop() {
  std::lock_guard lock(mutex_);
  stop_seventeenlands_client(client_);
}

}  // namespace quor::draft::ratings
