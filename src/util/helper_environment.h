#pragma once

#include <vector>

namespace quor::util {

// Settings meant for the helper processes Quor's libraries start for it (WebKit's web
// processes take Quor's environment), not for the programs Quor opens for the user
// (the system browser, the uploader), which must run as the user set them up.

// Sets `name` for this process and its helpers unless the user has set it already,
// whose value then stays and also reaches the programs. Call it before any thread
// starts: the environment is not safe to change beside a reader.
void set_for_helper_processes(const char* name, const char* value);

// Sets `name` for this process and its helpers whatever the user set: for a setting
// that keeps the helpers away from the user's own files. The programs started for the
// user get the user's value back (or none, where the user set none). Call it before
// any thread starts, as above.
void replace_for_helper_processes(const char* name, const char* value);

// This process's environment without what set_for_helper_processes() and
// replace_for_helper_processes() changed: the environment to start a program for the
// user with. It points into the process's own environment (and into this module's
// copies of the user's values) and stays valid while nothing changes those.
std::vector<char*> environment_for_programs();

}  // namespace quor::util
