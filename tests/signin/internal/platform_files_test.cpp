#include "signin/internal/platform_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {
namespace {

constexpr std::uintmax_t NO_LIMIT = std::numeric_limits<std::uintmax_t>::max();

TEST(ReadWholeFile, ReturnsEveryByteOfTheFile) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) {
    all_bytes.push_back(static_cast<char>(b));
  }
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"an empty file", ""},
      {"every byte value, NUL included", all_bytes},
      {"exactly one read's worth", std::string(signin_internal::READ_CHUNK_SIZE, 'x')},
      {"one byte past one read", std::string(signin_internal::READ_CHUNK_SIZE + 1, 'y')},
      {"several megabytes and an odd tail",
       std::string(std::size_t{3} * 1024 * 1024 + 7, 'z') + all_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::string read =
        signin_internal::read_whole_file(home.write("file", c.bytes), NO_LIMIT);
    EXPECT_EQ(read.size(), c.bytes.size());
    EXPECT_TRUE(read == c.bytes);
  }
}

TEST(ReadWholeFile, RefusesMoreBytesThanTheLimit) {
  struct Case {
    std::string_view name;
    std::size_t bytes;
    std::uintmax_t limit;
    bool read;
  };
  const Case cases[] = {
      {"exactly the limit", 100, 100, true},
      {"one byte above the limit", 101, 100, false},
      {"above the limit within the first read", 10, 9, false},
      {"above the limit after several reads", 3 * signin_internal::READ_CHUNK_SIZE,
       2 * signin_internal::READ_CHUNK_SIZE + 1, false},
      {"a limit of zero and an empty file", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::filesystem::path file = home.write("file", std::string(c.bytes, 'x'));
    if (c.read) {
      EXPECT_EQ(signin_internal::read_whole_file(file, c.limit).size(), c.bytes);
    } else {
      EXPECT_THROW(signin_internal::read_whole_file(file, c.limit), std::system_error);
    }
  }
}

#ifdef __linux__
TEST(ReadWholeFile, RefusesAFileThatReadsLongerThanItsSizeSaid) {
  // A regular file whose size says 0 and whose reads return more: the limit
  // binds what is read, not only what the size promised.
  const std::filesystem::path maps = "/proc/self/maps";
  std::error_code ec;
  if (std::filesystem::file_size(maps, ec) != 0 || ec) {
    GTEST_SKIP() << "no /proc/self/maps that reports a size of 0";
  }
  ASSERT_GT(signin_internal::read_whole_file(maps, NO_LIMIT).size(), 16U);
  try {
    signin_internal::read_whole_file(maps, 16);
    ADD_FAILURE() << "a file that read past the limit was taken";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
}
#endif

}  // namespace
}  // namespace varnicle::test
