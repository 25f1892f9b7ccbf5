// What a running process was given and holds, read through /proc (Linux):
// for the tests that show that a helper program holds nothing of the check.
// Reading another process's memory needs root or the same user with ptrace
// allowed; the memory reads say so by returning nothing.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnicle::test {

// The processes whose executable is `program`, in no particular order.
std::vector<pid_t> processes_running(const std::filesystem::path& program);

// The process running `program` whose environment holds the "NAME=value"
// entry `marker`, which tells one test's run from any other's running the same
// program at the same time; 0 when there is none.
pid_t process_marked(const std::filesystem::path& program, const std::string& marker);
// Every process whose environment holds `marker`, whatever it runs: what a
// test's program left running, daemons it started included.
std::vector<pid_t> processes_marked(const std::string& marker);

// Its arguments, argv[0] first; empty when it is gone.
std::vector<std::string> command_line_of(pid_t pid);
// Its environment, "NAME=value" entries; empty when it is gone.
std::vector<std::string> environment_of(pid_t pid);
// Whether any readable mapping of its memory holds `bytes` (mappings of 64 GiB
// and more, a sanitizer's shadow, are passed over); nothing when its memory
// could not be read at all.
std::optional<bool> memory_holds(pid_t pid, std::string_view bytes);
// Whether any process of group `group` is still there.
bool process_group_exists(pid_t group);

}  // namespace varnicle::test
