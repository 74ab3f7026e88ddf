#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quor::util {

// Replaces the file at `path` with `contents` in one step, so a crash leaves either the
// old file or the new one, never a half-written file. The contents go to a new
// temporary file of a unique, unpredictable name in the same folder, created
// exclusively (never opening anything already there, a link least of all), flushed to
// disk and renamed over `path`; the folder is then flushed so the rename lasts. A link
// standing at `path` is replaced, never followed. On any failure the old file stays as
// it was and the temporary file is removed. The new file gets exactly `mode`: files
// of the application data folder are private to the user.
Status replace_file(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);

// Creates `folder` and its missing parents, each new one readable by the user alone
// (0700); folders already there are left as they are. Fails when a part of the path is
// not a folder.
Status create_private_folders(const std::filesystem::path& folder);

// The application data folder at start: created like create_private_folders() when
// missing; one that exists is tightened to 0700, since others who can write in it
// could plant the files Quor reads (the uploader settings name a program it starts).
// Fails, saying why in a sentence for the user, when the path is not a folder, when
// the folder belongs to another user, or when it cannot be tightened.
Status prepare_data_folder(const std::filesystem::path& folder);

}  // namespace quor::util
