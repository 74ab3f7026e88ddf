// Stands in for the uploader program in tests.
//
// FAKE_UPLOADER_RECORD=<file>: on start, writes its argument vector (one per line),
// a line "--", a line "pid <n>", then one line "fd <n> <target>" per open descriptor, to <file>
// (through a temporary file and a rename, so a reader never sees half of it).
// FAKE_UPLOADER_MODE: "exit" ends at once with status 0; "ignore-term" ignores
// SIGTERM; anything else waits until a signal ends it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace {

std::string descriptor_target(const char* name) {
  std::string link = std::string("/proc/self/fd/") + name;
  char target[4096];
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  return length < 0 ? "?" : std::string(target, static_cast<size_t>(length));
}

void record(const char* file, int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) text += std::string(argv[i]) + "\n";
  text += "--\n";
  text += "pid " + std::to_string(getpid()) + "\n";
  DIR* folder = opendir("/proc/self/fd");
  if (folder != nullptr) {
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder)) continue;
      text += std::string("fd ") + entry->d_name + " " + descriptor_target(entry->d_name) + "\n";
    }
    closedir(folder);
  }
  std::string partial = std::string(file) + ".part";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) std::exit(2);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  std::rename(partial.c_str(), file);
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = std::getenv("FAKE_UPLOADER_MODE");
  std::string run_mode = mode ? mode : "";
  if (run_mode == "ignore-term") std::signal(SIGTERM, SIG_IGN);
  if (const char* file = std::getenv("FAKE_UPLOADER_RECORD")) record(file, argc, argv);
  if (run_mode == "exit") return 0;
  while (true) pause();
}
