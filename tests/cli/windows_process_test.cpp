// varnicle-cli.exe as a Windows user's script or terminal runs it: the shipped
// program, started with CreateProcessW. On a pipe, with no console at all, its
// Korean must arrive as the UTF-8 bytes exactly; in a console (when this test
// has one), as wide text that the console holds whatever its code page. The
// folders carry Hangul and a space, as a Korean profile path does, through
// both the command line and CODEX_HOME. No network: each run ends before the
// request (help, usage, or a credential file that is missing or bad).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "check/check_stages.hpp"
#include "check/run_check.hpp"
#include "cli/line_form.hpp"
#include "cli/options.hpp"
#include "common/unicode.hpp"
#include "signin/session_tokens.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/wine.hpp"

namespace varnicle::test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD TIMEOUT_MILLISECONDS = 60000;

// The program beside this build.
std::wstring program_path() { return windows_path_of(VARNICLE_CLI_BINARY); }

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// This process's environment block without CODEX_HOME, plus `codex_home`
// when given.
std::wstring environment_block(const std::optional<std::wstring>& codex_home) {
  std::wstring block;
  wchar_t* const strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    if (!(text.size() > 11 &&
          ::CompareStringOrdinal(entry, 11, L"CODEX_HOME=", 11, TRUE) == CSTR_EQUAL)) {
      block.append(text) += L'\0';
    }
  }
  ::FreeEnvironmentStringsW(strings);
  if (codex_home) {
    block.append(L"CODEX_HOME=" + *codex_home) += L'\0';
  }
  return block += L'\0';
}

struct ProgramRun {
  DWORD exit_status = 0;
  std::string out;
  std::string err;
};

// Everything `pipe` gives until its writer closes it.
void read_all(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into.append(buffer, got);
  }
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
    }
  }
};

// Starts the program with `arguments` and `flags` (DETACHED_PROCESS: no
// console). Its standard output and error are pipes, read into the result,
// or both `console` when that is given. Fails the test at the deadline.
ProgramRun run_program(const std::vector<std::wstring>& arguments,
                       const std::optional<std::wstring>& codex_home, DWORD flags,
                       HANDLE console = nullptr) {
  const bool pipes = console == nullptr;
  std::wstring command_line = quoted(program_path());
  for (const std::wstring& argument : arguments) {
    command_line += L' ' + quoted(argument);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (pipes) {
    EXPECT_TRUE(::CreatePipe(&out_read.h, &out_write.h, &inherit, 0));
    EXPECT_TRUE(::CreatePipe(&err_read.h, &err_write.h, &inherit, 0));
    ::SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_write.h;
    startup.hStdError = err_write.h;
  } else {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = console;
    startup.hStdError = console;
  }
  std::wstring environment = environment_block(codex_home);
  PROCESS_INFORMATION process{};
  ProgramRun run;
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        flags | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                        &process)) {
    ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
    return run;
  }
  Handle process_handle, thread_handle;
  process_handle.h = process.hProcess;
  thread_handle.h = process.hThread;
  std::thread out_reader, err_reader;
  if (pipes) {
    // Only the child holds the write ends now, so each read ends with it.
    ::CloseHandle(std::exchange(out_write.h, nullptr));
    ::CloseHandle(std::exchange(err_write.h, nullptr));
    out_reader = std::thread(read_all, out_read.h, std::ref(run.out));
    err_reader = std::thread(read_all, err_read.h, std::ref(run.err));
  }
  if (::WaitForSingleObject(process.hProcess, TIMEOUT_MILLISECONDS) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "varnicle-cli.exe did not end in time";
    ::TerminateProcess(process.hProcess, 99);
    ::WaitForSingleObject(process.hProcess, TIMEOUT_MILLISECONDS);
  }
  if (pipes) {
    out_reader.join();
    err_reader.join();
  }
  ::GetExitCodeProcess(process.hProcess, &run.exit_status);
  return run;
}

// The line the program shows for a check of the folder `codex_home`, made by
// the same check in this process.
std::string failure_line_for(const fs::path& codex_home) {
  CheckStages stages = real_check_stages();
  stages.read = [codex_home] { return read_session_tokens(session_file_in(codex_home)); };
  const CheckOutcome outcome = run_check(stages);
  EXPECT_FALSE(outcome.succeeded);
  return outcome.message + "\n";
}

std::wstring windows_text(const fs::path& path) { return path.wstring(); }

TEST(CliWindowsProcess, WritesKoreanAsUtf8BytesToAPipeWithNoConsole) {
  const TemporaryDirectory home;
  // Hangul and a space, as in a Korean user's profile folder.
  const fs::path missing = home.path() / u8"코덱스 폴더";
  const fs::path bad = home.path() / u8"사용자 설정";
  home.write(bad / "auth.json", "{ not json");

  struct Case {
    std::string_view name;
    std::vector<std::wstring> arguments;
    std::optional<std::wstring> codex_home;
    DWORD exit_status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"--help", {L"--help"}, std::nullopt, 0, std::string(help_text()), ""},
      {"a missing folder given with Hangul",
       {L"--codex-home", windows_text(missing)},
       std::nullopt,
       1,
       "",
       failure_line_for(missing)},
      {"a bad file in a Hangul folder of CODEX_HOME",
       {},
       windows_text(bad),
       1,
       "",
       failure_line_for(bad)},
      {"the line form's failure kind in Korean",
       {L"--line", L"--codex-home", windows_text(bad)},
       std::nullopt,
       1,
       line_failure_form(FailureKind::kCredential),
       failure_line_for(bad)},
      {"the option before CODEX_HOME",
       {L"--codex-home", windows_text(missing)},
       windows_text(bad),
       1,
       "",
       failure_line_for(missing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DETACHED_PROCESS: no console at all, as under a scheduler or a bar.
    const ProgramRun run = run_program(c.arguments, c.codex_home, DETACHED_PROCESS);
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(CliWindowsProcess, GivesAUsageErrorItsStatusAndOnlyStandardError) {
  const ProgramRun run = run_program({L"--nonsense"}, std::nullopt, DETACHED_PROCESS);
  EXPECT_EQ(run.exit_status, 2U);
  EXPECT_EQ(run.out, "");
  const auto parsed = parse_options({"--nonsense"});
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  EXPECT_EQ(run.err, usage_text(std::get<UsageError>(parsed)));
}

// The console's characters from `from` to the cursor, as the console holds them.
std::wstring console_text_since(HANDLE console, COORD from) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(console, &info);
  const DWORD width = static_cast<DWORD>(info.dwSize.X);
  const DWORD length =
      (info.dwCursorPosition.Y - from.Y) * width + info.dwCursorPosition.X - from.X;
  std::wstring text(length, L'\0');
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(console, text.data(), length, from, &read);
  text.resize(read);
  return text;
}

TEST(CliWindowsProcess, ShowsKoreanInAConsoleWhateverItsCodePage) {
  // The console itself, whatever this test's standard output is (a log file).
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle console;
  console.h =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!::GetConsoleScreenBufferInfo(console.h, &before)) {
    GTEST_SKIP() << "no console: under wine there is one when standard input is a terminal";
  }
  const UINT code_page = ::GetConsoleOutputCP();
  // US English's code page, which has no Hangul: bytes of UTF-8 written to
  // this console would show as box-drawing characters.
  ASSERT_TRUE(::SetConsoleOutputCP(437));
  const TemporaryDirectory home;
  const fs::path missing = home.path() / u8"코덱스";
  const ProgramRun run =
      run_program({L"--codex-home", windows_text(missing)}, std::nullopt, 0, console.h);
  const std::wstring shown = console_text_since(console.h, before.dwCursorPosition);
  ::SetConsoleOutputCP(code_page);

  EXPECT_EQ(run.exit_status, 1U);
  // The console wraps long lines at its width and keeps no line ends: the
  // message is compared without them.
  std::wstring expected = wide_from_utf8(failure_line_for(missing));
  expected.pop_back();
  std::wstring flat;
  for (const wchar_t c : shown) {
    if (c != L'\r' && c != L'\n') {
      flat += c;
    }
  }
  while (!flat.empty() && flat.back() == L' ') {
    flat.pop_back();
  }
  EXPECT_EQ(utf8_from_wide(flat.c_str()), utf8_from_wide(expected.c_str()));
}

}  // namespace
}  // namespace varnicle::test
