// Windows' standard streams: a pipe or a file gets the UTF-8 bytes exactly, a
// console the same text as UTF-16, whatever its code page.
#include "common/standard_streams.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include "common/unicode.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle::test {
namespace {

// Hangul, a line end and a character outside the BMP, repeated past one
// write's chunk, so that the text arrives whole only if every write's rest is
// written again.
std::string long_korean_text() {
  std::string text;
  while (text.size() < 40000) {
    text += "리셋 크레딧 확인 \xF0\x9F\x94\x91\n";
  }
  return text;
}

TEST(StandardStreams, GivesAPipeOrAFileTheUtf8BytesUnchanged) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  const Case cases[] = {
      {"a Korean line, LF without CR", "확인 완료\n"},
      {"text longer than one write", long_korean_text()},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
    EXPECT_FALSE(is_console(write_end));
    std::string received;
    std::thread reader([&] {
      char buffer[4096];
      DWORD got = 0;
      while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        received.append(buffer, got);
      }
    });
    EXPECT_TRUE(write_to_stream(write_end, c.text));
    ::CloseHandle(write_end);
    reader.join();
    ::CloseHandle(read_end);
    EXPECT_EQ(received, c.text);

    const TemporaryDirectory folder;
    const std::wstring file = (folder.path() / "out.txt").wstring();
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(is_console(handle));
    EXPECT_TRUE(write_to_stream(handle, c.text));
    ::CloseHandle(handle);
    EXPECT_EQ(folder.read("out.txt"), c.text);
  }
}

TEST(StandardStreams, ReportsAWriteThatCannotArrive) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));
  ::CloseHandle(read_end);  // as when the reader of a pipe has gone
  EXPECT_FALSE(write_to_stream(write_end, "확인\n"));
  ::CloseHandle(write_end);
  EXPECT_FALSE(write_to_stream(INVALID_HANDLE_VALUE, "확인\n"));
}

TEST(StandardStreams, GivesAConsoleWideTextWhateverItsCodePage) {
  // The console itself, whatever standard output is (a log file, here).
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!is_console(console) || !::GetConsoleScreenBufferInfo(console, &before)) {
    GTEST_SKIP() << "no console: under wine there is one when standard input is a terminal";
  }
  const UINT code_page = ::GetConsoleOutputCP();
  // A code page without Hangul: UTF-8 bytes would show as box-drawing signs.
  ASSERT_TRUE(::SetConsoleOutputCP(437));
  const std::string text = "리셋 확인 \xF0\x9F\x94\x91";
  const bool written = write_to_stream(console, text);
  const std::wstring expected = wide_from_utf8(text);
  std::wstring shown(expected.size(), L'\0');
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()),
                                before.dwCursorPosition, &read);
  ::SetConsoleOutputCP(code_page);
  write_to_stream(console, "\n");
  ::CloseHandle(console);
  EXPECT_TRUE(written);
  shown.resize(read);
  EXPECT_EQ(utf8_from_wide(shown.c_str()), text);
}

}  // namespace
}  // namespace varnicle::test
