// The platform's file services behind the session token reader: the user's
// home directory, the regular-file test and reading a file whole.
//
// They are kept apart from the reading rules so that each platform branch stays
// small, and so that tests can reach the failures of each service directly
// (a read that fails after the file was found, for instance).
//
// Thread-safety: user_home_directory() reads the environment and must not run
// while another thread changes it; the other two keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnicle::signin_internal {

// Returns the user's home directory as the platform reports it: on POSIX the
// HOME variable when it is set and not empty, else the home folder that the
// password database holds for the real user id; on Windows the user profile
// folder. Returns an empty path when the platform reports none. Never throws
// anything but std::bad_alloc.
std::filesystem::path user_home_directory();

// Returns whether `path` names an existing regular file, links followed.
// Returns false, without throwing, when nothing exists there, when a folder on
// the path is missing or is not a folder, when a link on the path is broken or
// loops, when the drive is not ready or the name is not valid, and when the
// path names anything other than a regular file. Throws
// std::filesystem::filesystem_error when the test itself cannot be made for
// any other reason (search permission on a folder denied, an input or output
// error).
bool names_regular_file(const std::filesystem::path& path);

// How many bytes read_whole_file asks the platform for at a time.
inline constexpr std::size_t READ_CHUNK_SIZE = std::size_t{64} * 1024;

// Opens `path` for reading, reads it whole, closes it and returns its bytes.
// Throws std::system_error when opening or reading fails, when the path no
// longer names a regular file by the time it is opened (a folder, a pipe or a
// device put in its place), so it never blocks on a pipe and never reads a
// device without end, and when the file holds more than `size_limit` bytes:
// by its size when opened, or by what the reads return (a file that grew).
std::string read_whole_file(const std::filesystem::path& path, std::uintmax_t size_limit);

}  // namespace varnicle::signin_internal
