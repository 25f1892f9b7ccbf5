/*
 * Finds processes through /proc and reads what they expose: executable, NUL-separated command line
 * and environment, and readable memory. processes_running matches each numeric /proc entry's exe
 * link against the program's canonical path. The marked lookups narrow by an exact NAME=value
 * entry in the environment. memory_holds walks the readable mappings in maps and reads them
 * through mem in overlapping pieces.
 */
#include "tests/support/process_view.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace varnicle::test {

namespace {

std::string read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> split_at_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < text.size()) {
    // When no NUL is left, end is npos and substr takes the rest; a trailing NUL adds no empty
    // part, so "A=1\0B=2\0" gives two parts.
    const std::size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  return parts;
}

std::filesystem::path proc(pid_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

// Whether its environment holds the entry `marker`.
bool holds(pid_t pid, const std::string& marker) {
  const std::vector<std::string> given = split_at_nul(read_whole(proc(pid) / "environ"));
  return std::find(given.begin(), given.end(), marker) != given.end();
}

}  // namespace

std::vector<pid_t> processes_running(const std::filesystem::path& program) {
  std::vector<pid_t> found;
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(program, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::error_code gone;
    // A process that has ended, or whose link cannot be read, sets gone and is skipped.
    if (std::filesystem::read_symlink(entry.path() / "exe", gone) == wanted && !gone) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

pid_t process_marked(const std::filesystem::path& program, const std::string& marker) {
  for (const pid_t pid : processes_running(program)) {
    if (holds(pid, marker)) {
      return pid;
    }
  }
  return 0;
}

std::vector<pid_t> processes_marked(const std::string& marker) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos &&
        holds(static_cast<pid_t>(std::stol(name)), marker)) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

std::vector<std::string> command_line_of(pid_t pid) {
  return split_at_nul(read_whole(proc(pid) / "cmdline"));
}

std::vector<std::string> environment_of(pid_t pid) {
  return split_at_nul(read_whole(proc(pid) / "environ"));
}

std::optional<bool> memory_holds(pid_t pid, std::string_view bytes) {
  std::ifstream maps(proc(pid) / "maps");
  std::ifstream memory(proc(pid) / "mem", std::ios::binary);
  if (!maps || !memory) {
    return std::nullopt;
  }
  bool read_any = false;
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    fields >> range >> permissions;
    if (permissions.empty() || permissions[0] != 'r' || line.find("[vvar]") != std::string::npos) {
      continue;
    }
    const std::size_t dash = range.find('-');
    const unsigned long long start = std::stoull(range.substr(0, dash), nullptr, 16);
    const unsigned long long end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // A mapping this large is a sanitizer's shadow (terabytes reserved, a
    // few pages used), which holds no program data and could not be read
    // through in any time; heaps and stacks are far smaller.
    constexpr unsigned long long SHADOW_SIZE = 1ULL << 36;
    if (end - start >= SHADOW_SIZE) {
      continue;
    }
    // In pieces that overlap by the length looked for, so that a large
    // mapping costs no more memory here than one piece.
    constexpr unsigned long long PIECE = 1u << 20;
    std::string piece;
    for (unsigned long long at = start; at < end; at += PIECE) {
      // Each piece reaches bytes.size() past the next piece's start, so a match across a boundary
      // lies whole in one piece: with a 4-byte marker, each read is 1 MiB + 4 bytes.
      const unsigned long long size = std::min(PIECE + bytes.size(), end - at);
      piece.assign(size, '\0');
      // Clears the failure left by an earlier short read, without which seekg and read would do
      // nothing.
      memory.clear();
      memory.seekg(static_cast<std::streamoff>(at));
      memory.read(piece.data(), static_cast<std::streamsize>(size));
      // A mapping that reads nothing ends its own scan; the next mapping is still tried.
      if (memory.gcount() <= 0) {
        break;
      }
      read_any = true;
      piece.resize(static_cast<std::size_t>(memory.gcount()));
      if (piece.find(bytes) != std::string::npos) {
        return true;
      }
    }
  }
  // nullopt when no byte of any mapping could be read, which tells an unreadable process apart
  // from one lacking the bytes.
  if (!read_any) {
    return std::nullopt;
  }
  return false;
}

// Signal 0 only checks: success, or any error but ESRCH (such as EPERM), means some process is
// still in the group.
bool process_group_exists(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

}  // namespace varnicle::test
