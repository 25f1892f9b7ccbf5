// varnicle-tray.exe started twice, as a user who starts it again from the
// Start menu: two real processes, so the second checks the first's pipe
// server across processes as it does on Windows. The second finds the first,
// asks it for its window and ends with 0; the first shows the viewer window.
// The profile holds no credential file: every check ends at once, with no
// network.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/wine.hpp"
#include "tray/single_instance.hpp"

namespace varnicle::test {
namespace {

constexpr DWORD TIMEOUT_MILLISECONDS = 60000;

// The program beside this build.
std::wstring program_path() { return windows_path_of(VARNICLE_TRAY_BINARY); }

// A started program, ended with the test if it still runs.
struct Program {
  PROCESS_INFORMATION info{};
  Program() {
    std::wstring command = L"\"" + program_path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    EXPECT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &info))
        << ::GetLastError();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (info.hProcess != nullptr) {
      ::TerminateProcess(info.hProcess, 0);
      ::WaitForSingleObject(info.hProcess, TIMEOUT_MILLISECONDS);
      ::CloseHandle(info.hProcess);
      ::CloseHandle(info.hThread);
    }
  }
  // Its exit status once it has ended within the deadline.
  std::optional<DWORD> ended() const {
    DWORD status = 0;
    if (::WaitForSingleObject(info.hProcess, TIMEOUT_MILLISECONDS) != WAIT_OBJECT_0 ||
        ::GetExitCodeProcess(info.hProcess, &status) == FALSE) {
      return std::nullopt;
    }
    return status;
  }
};

template <typename Condition>
bool wait_for(Condition condition) {
  const ULONGLONG deadline = ::GetTickCount64() + TIMEOUT_MILLISECONDS;
  while (!condition()) {
    if (::GetTickCount64() > deadline) {
      return false;
    }
    ::Sleep(50);
  }
  return true;
}

// Whether the process shows a top-level window of that title.
bool shows_window(DWORD process_id, const std::wstring& title) {
  struct Search {
    DWORD process_id;
    const std::wstring* title;
    bool found = false;
  } search{process_id, &title};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t text[256] = {};
        ::GetWindowTextW(window, text, 256);
        if (owner == s.process_id && ::IsWindowVisible(window) != FALSE && *s.title == text) {
          s.found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST(TrayWindowsProcess, ASecondStartOpensTheFirstOnesWindowAndEndsWithZero) {
  const std::optional<QString> name = instance_socket_name();
  ASSERT_TRUE(name.has_value());
  const std::wstring pipe = L"\\\\.\\pipe\\" + name->toStdWString();
  ASSERT_EQ(::WaitNamedPipeW(pipe.c_str(), 1), FALSE) << "a varnicle-tray of this user runs";

  const Program first;
  ASSERT_TRUE(wait_for([&] { return ::WaitNamedPipeW(pipe.c_str(), 1) != FALSE; }));
  EXPECT_FALSE(shows_window(first.info.dwProcessId, L"Varnicle 확인"));

  const Program second;
  EXPECT_EQ(second.ended(), std::optional<DWORD>(0));
  EXPECT_TRUE(wait_for([&] { return shows_window(first.info.dwProcessId, L"Varnicle 확인"); }));
}

}  // namespace
}  // namespace varnicle::test
