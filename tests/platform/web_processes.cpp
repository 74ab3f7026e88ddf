/*
 * Finds the WebKit web processes a given program started, by reading /proc. process_table takes
 * one snapshot keyed by pid, web_processes_below climbs the parent links in it from each web
 * process, and web_processes_of keeps just the pids.
 */
#include "web_processes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace quor::platform::testing {
namespace {

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;     // the kernel's short name (comm)
  std::string command;  // the first word of the command line
};

std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> table;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // /proc also holds entries such as self and meminfo; the all-digit names are the processes,
    // and std::stoi below relies on that.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t open = line.find('(');
    // The name may itself hold parentheses, so the last one ends it: "7 (a) b) S 1" gives the name
    // "a) b" and the parent 1.
    const size_t close = line.rfind(')');
    // A process that ended since the listing leaves an empty line and is skipped.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    ProcessEntry process;
    rest >> state >> process.parent;
    process.name = line.substr(open + 1, close - open - 1);
    std::ifstream cmdline(entry.path() / "cmdline");
    // The kernel separates the arguments with NUL bytes, so reading stops after the first.
    std::getline(cmdline, process.command, '\0');
    table[std::stoi(name)] = std::move(process);
  }
  return table;
}

}  // namespace

std::vector<WebProcess> web_processes_below(pid_t parent) {
  std::vector<WebProcess> found;
  const std::map<pid_t, ProcessEntry> table = process_table();
  for (const auto& [pid, process] : table) {
    if (process.command.find("WebKitWebProcess") == std::string::npos) continue;
    // Up through the sandbox's bubblewrap processes, if any, to the program.
    bool sandboxed = false;
    pid_t above = process.parent;
    // With web process 30 under bwrap 20 under bwrap 10 under program 5, above goes 20, 10, 5. A
    // parent absent from the snapshot ends the climb too.
    for (auto it = table.find(above); it != table.end() && it->second.name == "bwrap"; it = table.find(above)) {
      sandboxed = true;
      above = it->second.parent;
    }
    if (above == parent) found.push_back({pid, sandboxed});
  }
  return found;
}

std::vector<pid_t> web_processes_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const WebProcess& process : web_processes_below(parent)) found.push_back(process.pid);
  return found;
}

}  // namespace quor::platform::testing
