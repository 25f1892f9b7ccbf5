#include "signin/internal/platform_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {
namespace {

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
      {"exactly one read's worth", std::string(internal::READ_CHUNK_SIZE, 'x')},
      {"one byte past one read", std::string(internal::READ_CHUNK_SIZE + 1, 'y')},
      {"several megabytes and an odd tail",
       std::string(std::size_t{3} * 1024 * 1024 + 7, 'z') + all_bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const std::string read = internal::read_whole_file(home.write("file", c.bytes));
    EXPECT_EQ(read.size(), c.bytes.size());
    EXPECT_TRUE(read == c.bytes);
  }
}

}  // namespace
}  // namespace varnicle::test
