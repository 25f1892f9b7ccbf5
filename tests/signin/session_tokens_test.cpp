#include "signin/session_tokens.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/check_failure.hpp"
#include "common/json.hpp"
#include "common/unicode.hpp"
#include "signin/internal/session_tokens_detail.hpp"
#include "tests/signin/signin_test_support.hpp"
#include "tests/support/check_failure_matchers.hpp"
#include "tests/support/temporary_directory.hpp"
#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view NOT_FOUND = "Codex 자격 증명 파일을 찾을 수 없습니다: ";
constexpr std::string_view CANNOT_READ = "auth.json을 읽을 수 없습니다.";
constexpr std::string_view NOT_JSON = "auth.json이 올바른 JSON 형식이 아닙니다.";
constexpr std::string_view NO_TOKENS = "auth.json에서 tokens 객체를 찾을 수 없습니다.";
constexpr std::string_view NO_ACCESS_TOKEN =
    "auth.json에서 유효한 tokens.access_token을 찾을 수 없습니다.";

constexpr std::string_view GOOD_FILE = R"({"tokens": {"access_token": "tok"}})";

// The 29 white-space code points, as JSON escapes.
constexpr std::string_view ALL_WHITE_SPACE_ESCAPED =
    R"(\u0009\u000a\u000b\u000c\u000d\u001c\u001d\u001e\u001f\u0020\u0085\u00a0\u1680)"
    R"(\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a)"
    R"(\u2028\u2029\u202f\u205f\u3000)";

std::string with_access_token(std::string_view json_value) {
  return R"({"tokens": {"access_token": )" + std::string(json_value) + "}}";
}

// A file whose "tokens" holds a good access token plus `in_tokens`, and whose
// top level also holds `at_top` (each a comma-led member list, or empty).
std::string with_account_sources(std::string_view in_tokens, std::string_view at_top) {
  return R"({"tokens": {"access_token": "tok")" + std::string(in_tokens) + "}" +
         std::string(at_top) + "}";
}

std::string utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char ch : ascii) {
    if (big_endian) {
      out.push_back('\0');
    }
    out.push_back(ch);
    if (!big_endian) {
      out.push_back('\0');
    }
  }
  return out;
}

std::string not_found_message(const fs::path& path) {
  return std::string(NOT_FOUND) + path.string();
}

std::string access_token_of(const fs::path& file) { return read_session_tokens(file).access_token; }

// Expects the reader to let an `Error` pass out, and no CheckFailure, for the
// file of each of `cases`.
template <class Error, class Case, std::size_t N>
void expect_passed_out(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const fs::path file = home.write(".codex/auth.json", c.file);
    EXPECT_THROW(read_session_tokens(file), Error);
    EXPECT_OTHER_FAILURE(read_session_tokens(file));
  }
}

TEST(ReadSessionTokens, ReturnsTheAccessTokenExactlyAsTheFileHoldsIt) {
  struct Case {
    std::string_view name;
    std::string file;
    std::string access_token;
  };
  const std::vector<Case> cases = {
      {"a plain token", std::string(GOOD_FILE), "tok"},
      {"a zero-width space is not white space", with_access_token(R"("\u200b")"), "\xE2\x80\x8B"},
      {"U+FEFF inside the text is not white space", with_access_token(R"("\ufeff")"),
       "\xEF\xBB\xBF"},
      {"white space around the token is kept", with_access_token("\"  tok\\t\\n\\u3000\""),
       "  tok\t\n\xE3\x80\x80"},
      {"escapes arrive decoded", with_access_token(R"("t\u00e9st\/\"")"), "t\xC3\xA9st/\""},
      {"raw UTF-8 text", with_access_token("\"토큰\""), "토큰"},
      {"JSON white space around the whole value", " \r\n\t" + std::string(GOOD_FILE) + "\r\n  \n",
       "tok"},
      {"a later duplicate access_token wins",
       R"({"tokens": {"access_token": "first", "access_token": "second"}})", "second"},
      {"a later duplicate access_token may repair an earlier one",
       R"({"tokens": {"access_token": "", "access_token": "good"}})", "good"},
      {"a later duplicate tokens object wins",
       R"({"tokens": null, "tokens": {"access_token": "later"}})", "later"},
      {"every other member is ignored",
       R"({"OPENAI_API_KEY": null, "last_refresh": "2025-01-01T00:00:00Z", "auth_mode": [1, {}],)"
       R"( "tokens": {"id_token": {"x": [null]}, "refresh_token": 7, "access_token": "tok"}})",
       "tok"},
      {"a file far larger than one read",
       R"({"padding": ")" + std::string(500'003, 'p') + R"(", "tokens": {"access_token": "tok"}})",
       "tok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const SessionTokens tokens = read_session_tokens(home.write(".codex/auth.json", c.file));
    EXPECT_EQ(tokens.access_token, c.access_token);
  }
}

TEST(ReadSessionTokens, TakesTheAccountIdFromTheFirstFilledSourceOnly) {
  struct Case {
    std::string_view name;
    std::string file;
    std::optional<std::string> account_id;
  };
  const std::string top_good = R"(, "account_id": "top", "chatgpt_account_id": "chatgpt")";
  std::vector<Case> cases = {
      {"no source at all", with_account_sources("", ""), std::nullopt},
      {"good text in all three sources: the one in tokens",
       with_account_sources(R"(, "account_id": "in-tokens")", top_good), "in-tokens"},
      {"only the top-level account_id", with_account_sources("", R"(, "account_id": "top")"),
       "top"},
      {"only chatgpt_account_id", with_account_sources("", R"(, "chatgpt_account_id": "chat")"),
       "chat"},
      {"top-level account_id ahead of chatgpt_account_id", with_account_sources("", top_good),
       "top"},
      {"the text 0 is filled and usable", with_account_sources(R"(, "account_id": "0")", top_good),
       "0"},
      {"the text false is filled and usable",
       with_account_sources(R"(, "account_id": "false")", top_good), "false"},
      {"white space around the id is kept",
       with_account_sources(R"(, "account_id": " id\t\u00a0")", ""), " id\t\xC2\xA0"},
      {"a blank top-level account_id ahead of a good chatgpt_account_id",
       with_account_sources("", R"(, "account_id": "  ", "chatgpt_account_id": "chat")"),
       std::nullopt},
      {"an object as top-level account_id ahead of a good chatgpt_account_id",
       with_account_sources("", R"(, "account_id": {"id": "x"}, "chatgpt_account_id": "chat")"),
       std::nullopt},
      {"an empty top-level account_id lets chatgpt_account_id decide",
       with_account_sources("", R"(, "account_id": "", "chatgpt_account_id": "chat")"), "chat"},
      {"no source filled",
       with_account_sources(R"(, "account_id": "")",
                            R"(, "account_id": null, "chatgpt_account_id": 0)"),
       std::nullopt},
      {"chatgpt_account_id inside tokens is not read",
       with_account_sources(R"(, "chatgpt_account_id": "hidden")", ""), std::nullopt},
      {"keys differing only in case do not match",
       with_account_sources(R"(, "Account_Id": "x")", R"(, "ACCOUNT_ID": "y")"), std::nullopt},
      {"a later empty duplicate in tokens lets the next source decide",
       with_account_sources(R"(, "account_id": "first", "account_id": "")", top_good), "top"},
      {"a later good duplicate in tokens replaces an earlier empty one",
       with_account_sources(R"(, "account_id": "", "account_id": "later")", top_good), "later"},
  };
  struct Kind {
    std::string_view json;
    std::optional<std::string> account_id;  // with good text in both later sources
  };
  // An unfilled value in tokens hands over to the next source; a filled one
  // that is not usable text decides on no account id at all.
  const Kind kinds[] = {
      {"null", "top"},
      {"false", "top"},
      {"0", "top"},
      {"-0", "top"},
      {"0.0", "top"},
      {"-0.0", "top"},
      {"0e5", "top"},
      {R"("")", "top"},
      {"[]", "top"},
      {"{}", "top"},
      {R"(" ")", {}},
      {R"("\u3000\n")", {}},
      {"1", {}},
      {"-1", {}},
      {"0.5", {}},
      {"1e-5", {}},
      {"true", {}},
      {R"([""])", {}},
      {"[0]", {}},
      {R"({"id": "x"})", {}},
      {"123456789012345678901234567890", {}},
  };
  std::vector<std::string> names;
  names.reserve(std::size(kinds));
  for (const Kind& k : kinds) {
    names.push_back("account_id " + std::string(k.json) + " in tokens");
    cases.push_back({names.back(),
                     with_account_sources(", \"account_id\": " + std::string(k.json), top_good),
                     k.account_id});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const SessionTokens tokens = read_session_tokens(home.write(".codex/auth.json", c.file));
    EXPECT_EQ(tokens.access_token, "tok");
    EXPECT_EQ(tokens.account_id, c.account_id);
  }
}

TEST(ReadSessionTokens, ReportsAMissingFileWithItsFullPath) {
  struct Case {
    std::string_view name;
    // Prepares the home and returns the path to read.
    std::function<fs::path(const TemporaryDirectory&)> prepare;
  };
  const auto session_file = [](const TemporaryDirectory& home) { return home.session_file(); };
  const Case cases[] = {
      {"no .codex folder", session_file},
      {"no auth.json in .codex",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex");
         return home.session_file();
       }},
      {"a folder named auth.json",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.session_file());
         return home.session_file();
       }},
      {".codex is a regular file",
       [](const TemporaryDirectory& home) {
         home.write(".codex", GOOD_FILE);
         return home.session_file();
       }},
      {"a broken link named auth.json",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex");
         fs::create_symlink("gone.json", home.session_file());
         return home.session_file();
       }},
      {"a link to a folder",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex" / "folder");
         fs::create_symlink("folder", home.session_file());
         return home.session_file();
       }},
      {"a link to itself",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex");
         fs::create_symlink("auth.json", home.session_file());
         return home.session_file();
       }},
      {"two links that point at each other",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex");
         fs::create_symlink("other.json", home.session_file());
         fs::create_symlink("auth.json", home.path() / ".codex" / "other.json");
         return home.session_file();
       }},
      {".codex is a broken link",
       [](const TemporaryDirectory& home) {
         fs::create_symlink("nowhere", home.path() / ".codex");
         return home.session_file();
       }},
      {"a pipe named auth.json",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex");
         if (::mkfifo(home.session_file().c_str(), 0600) != 0) {
           throw std::runtime_error("mkfifo");
         }
         return home.session_file();
       }},
      {"a link to a device",
       [](const TemporaryDirectory& home) {
         fs::create_directories(home.path() / ".codex");
         fs::create_symlink("/dev/null", home.session_file());
         return home.session_file();
       }},
      {"a folder name longer than the file system takes",
       [](const TemporaryDirectory& home) {
         return home.path() / std::string(300, 'n') / ".codex" / "auth.json";
       }},
      {"a path longer than the system takes",
       [](const TemporaryDirectory& home) {
         return home.path() / repeat("d/", 2100) / ".codex" / "auth.json";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const fs::path path = c.prepare(home);
    EXPECT_CHECK_FAILURE(read_session_tokens(path), not_found_message(path));
  }
}

TEST(ReadSessionTokens, KeepsALongPathWholeInTheNotFoundMessage) {
  TemporaryDirectory home;
  // 3 bytes but one code point each; two folders keep every name within limits.
  const std::string folder = repeat("자", 80);
  const fs::path path = home.path() / folder / folder / ".codex" / "auth.json";
  ASSERT_GT(code_point_count(path.string()), 173u);
  try {
    read_session_tokens(path);
    ADD_FAILURE() << "did not throw";
  } catch (const CheckFailure& failure) {
    EXPECT_EQ(failure.message(), not_found_message(path));
    EXPECT_GT(code_point_count(failure.message()), 200u);
  }
}

TEST(ReadSessionTokens, ReadsThroughALinkToARegularFile) {
  struct Case {
    std::string_view name;
    fs::path target;  // relative to the home
    fs::path link_text;
  };
  const Case cases[] = {
      {"a relative link beside the file", ".codex/real.json", "real.json"},
      {"a link to a file elsewhere", "elsewhere/auth.json", "../elsewhere/auth.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    home.write(c.target, with_access_token(R"("through-the-link")"));
    fs::create_directories(home.path() / ".codex");
    fs::create_symlink(c.link_text, home.session_file());
    EXPECT_EQ(read_session_tokens(home.session_file()).access_token, "through-the-link");
  }
}

TEST(ReadSessionTokens, ReportsAFileThatCannotBeReadUnprivileged) {
  TemporaryDirectory home;
  const fs::path file = home.write(".codex/auth.json", GOOD_FILE);
  fs::permissions(home.path() / ".codex", fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(file, fs::perms::none);

  const ChildOutcome outcome =
      run_reader_in_child([&] { return access_token_of(file); }, true, home.path());
  SKIP_IF_CHILD_CANNOT_RUN(outcome);
  EXPECT_EQ(outcome.kind, ChildOutcome::Kind::kCheckFailure) << outcome.text;
  EXPECT_EQ(outcome.text, CANNOT_READ);
}

TEST(ReadSessionTokens, ReportsAFileThatChangedAfterItWasFound) {
  struct Case {
    std::string_view name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& file) { fs::remove(file); }},
      {"replaced by a folder",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file);
       }},
      {"replaced by a link to a folder",
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_directory(file.parent_path() / "folder");
         fs::create_symlink("folder", file);
       }},
      // With no writer, a plain open would wait for one forever.
      {"replaced by a pipe",
       [](const fs::path& file) {
         fs::remove(file);
         if (::mkfifo(file.c_str(), 0600) != 0) {
           throw std::runtime_error("mkfifo");
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const fs::path file = home.write(".codex/auth.json", GOOD_FILE);
    const ChildOutcome outcome = run_reader_in_child(
        [&] {
          return signin_internal::read_session_tokens(file, [&] { c.change(file); }).access_token;
        },
        false, home.path());
    EXPECT_EQ(outcome.kind, ChildOutcome::Kind::kCheckFailure) << outcome.text;
    EXPECT_EQ(outcome.text, CANNOT_READ);
  }
}

#ifdef __linux__
TEST(ReadSessionTokens, ReportsAnInputOutputErrorAsUnreadable) {
  // A regular file whose read at offset 0 fails with EIO: the process's own
  // memory at address 0, which is never mapped.
  const fs::path memory = "/proc/self/mem";
  if (::access(memory.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no readable /proc/self/mem";
  }
  EXPECT_CHECK_FAILURE(read_session_tokens(memory), CANNOT_READ);
}
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARNICLE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define VARNICLE_UNDER_SANITIZER 1
#endif
#endif

// The size, in bytes, of a file that takes (almost) no room on the disk; the
// test is skipped where the file system keeps no sparse files.
#define MAKE_SPARSE_OR_SKIP(file, size)                                                 \
  do {                                                                                  \
    fs::resize_file((file), (size));                                                    \
    struct stat st_ {};                                                                 \
    ASSERT_EQ(::stat((file).c_str(), &st_), 0);                                         \
    if (static_cast<std::uintmax_t>(st_.st_blocks) * 512 > (std::uintmax_t{1} << 20)) { \
      GTEST_SKIP() << "the file system does not keep sparse files";                     \
    }                                                                                   \
  } while (false)

TEST(ReadSessionTokens, RefusesAFileAboveTheSizeLimitAsUnreadable) {
  struct Case {
    std::string_view name;
    std::uintmax_t size;
  };
  const Case cases[] = {
      {"one byte above the limit", SESSION_FILE_SIZE_LIMIT + 1},
      {"a gibibyte", std::uintmax_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const fs::path file = home.write(".codex/auth.json", GOOD_FILE);
    MAKE_SPARSE_OR_SKIP(file, c.size);
    EXPECT_CHECK_FAILURE(read_session_tokens(file), CANNOT_READ);
  }
}

TEST(ReadSessionTokens, ReadsAFileOfExactlyTheSizeLimit) {
  // A good file padded with spaces to the limit: white space around the value.
  TemporaryDirectory home;
  std::string text(GOOD_FILE);
  text.resize(SESSION_FILE_SIZE_LIMIT, ' ');
  EXPECT_EQ(access_token_of(home.write(".codex/auth.json", text)), "tok");
}

#ifdef __linux__
TEST(ReadSessionTokens, RefusesAHugeFileWithoutTakingItsSizeInMemory) {
#ifdef VARNICLE_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under an address-space limit";
#endif
  // A sparse file far larger than the memory the child may take: the reader
  // refuses it by its size, before reading any of it.
  TemporaryDirectory home;
  const fs::path file = home.write(".codex/auth.json", "");
  MAKE_SPARSE_OR_SKIP(file, std::uintmax_t{8} << 30);

  const ChildOutcome outcome = run_reader_in_child(
      [&]() -> std::string {
        std::ifstream statm("/proc/self/statm");
        std::uintmax_t pages = 0;
        statm >> pages;
        const auto in_use = pages * static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{in_use + (std::uintmax_t{64} << 20),
                           in_use + (std::uintmax_t{64} << 20)};
        if (!statm || ::setrlimit(RLIMIT_AS, &limit) != 0) {
          return "cannot limit the address space";
        }
        return access_token_of(file);
      },
      false, home.path());
  EXPECT_EQ(outcome.kind, ChildOutcome::Kind::kCheckFailure) << outcome.text;
  EXPECT_EQ(outcome.text, CANNOT_READ);
}
#endif

TEST(ReadSessionTokens, LetsAFailedExistenceTestPassOutAsItsOwnError) {
  struct Case {
    std::string_view name;
    fs::perms codex_folder_mode;
  };
  const Case cases[] = {
      {".codex may not be searched or listed", fs::perms::none},
      {".codex may be listed but not searched",
       fs::perms::owner_read | fs::perms::others_read | fs::perms::group_read},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const fs::path file = home.write(".codex/auth.json", GOOD_FILE);
    fs::permissions(home.path() / ".codex", c.codex_folder_mode);

    const ChildOutcome outcome =
        run_reader_in_child([&] { return access_token_of(file); }, true, home.path());
    SKIP_IF_CHILD_CANNOT_RUN(outcome);
    EXPECT_EQ(outcome.kind, ChildOutcome::Kind::kFilesystemError) << outcome.text;
    EXPECT_EQ(outcome.text, std::to_string(EACCES));
  }
}

TEST(ReadSessionTokens, RefusesTextThatIsNotExactlyOneJsonValue) {
  struct Case {
    std::string_view name;
    std::string file;
  };
  const Case cases[] = {
      {"an empty file", ""},
      {"JSON white space only", " \t\r\n "},
      {"a UTF-8 byte-order mark before a good object", "\xEF\xBB\xBF" + std::string(GOOD_FILE)},
      {"a second value after the object", std::string(GOOD_FILE) + "\n{}"},
      {"a stray letter after the object", std::string(GOOD_FILE) + " x"},
      {"a no-break space after the object", std::string(GOOD_FILE) + "\xC2\xA0"},
      {"a NUL byte after the object", std::string(GOOD_FILE) + std::string(1, '\0')},
      {"a trailing comma", R"({"tokens": {"access_token": "tok",}})"},
      {"a comment", "// signed in\n" + std::string(GOOD_FILE)},
      {"single-quoted text", R"({'tokens': {'access_token': 'tok'}})"},
      {"a file cut off in the middle", R"({"tokens": {"access_tok)"},
      {"an unescaped line break inside text", "{\"tokens\": {\"access_token\": \"t\nok\"}}"},
      {"nesting deeper than the reader takes", R"({"tokens": {"access_token": "tok"}, "deep": )" +
                                                   repeat("[", JSON_MAX_DEPTH + 1) +
                                                   repeat("]", JSON_MAX_DEPTH + 1) + "}"},
      {"nesting a million levels deep", repeat("[", 1'000'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    const fs::path file = home.write(".codex/auth.json", c.file);
    try {
      read_session_tokens(file);
      ADD_FAILURE() << "did not throw";
    } catch (const CheckFailure& failure) {
      EXPECT_EQ(failure.message(), NOT_JSON);
      EXPECT_THROW(std::rethrow_exception(failure.cause()), JsonSyntaxError);
    }
  }
}

TEST(ReadSessionTokens, LetsBytesThatAreNotUtf8PassOutBeforeAnyJsonFault) {
  struct Case {
    std::string_view name;
    std::string file;
  };
  const Case cases[] = {
      {"UTF-16 little-endian with its byte-order mark", utf16(GOOD_FILE, false)},
      {"UTF-16 big-endian with its byte-order mark", utf16(GOOD_FILE, true)},
      {"a Latin-1 letter inside the token", with_access_token("\"caf\xE9\"")},
      {"a stray 0xFF byte in an ignored member", R"({"note": ")"
                                                 "\xFF"
                                                 R"(", "tokens": {"access_token": "tok"}})"},
      {"an overlong encoding", with_access_token("\"\xC0\xAF\"")},
      {"an encoded surrogate", with_access_token("\"\xED\xA0\x80\"")},
      {"a code point above U+10FFFF", with_access_token("\"\xF4\x90\x80\x80\"")},
      {"invalid bytes in a file that is not JSON either", "\xFF{not json"},
      {"a sequence cut off at the end of the file", std::string(GOOD_FILE) + "\xE2\x82"},
  };
  expect_passed_out<SessionFileEncodingError>(cases);
}

TEST(ReadSessionTokens, LetsATopLevelValueThatIsNotAnObjectPassOut) {
  struct Case {
    std::string_view name;
    std::string_view file;
  };
  const Case cases[] = {
      {"an empty array", "[]"},
      {"an array holding a good object", R"([{"tokens": {"access_token": "tok"}}])"},
      {"text", R"("tokens")"},
      {"an integer", "42"},
      {"a floating number", "0.5"},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
  };
  expect_passed_out<SessionFileLayoutError>(cases);
}

TEST(ReadSessionTokens, RequiresATokensObject) {
  struct Case {
    std::string_view name;
    std::string_view file;
  };
  const Case cases[] = {
      {"an empty object", "{}"},
      {"tokens is null", R"({"tokens": null})"},
      {"tokens is an array", R"({"tokens": [{"access_token": "tok"}]})"},
      {"tokens is text", R"({"tokens": "tok"})"},
      {"tokens is a number", R"({"tokens": 1})"},
      {"tokens is true", R"({"tokens": true})"},
      {"the key differs in case", R"({"Tokens": {"access_token": "tok"}})"},
      {"an access_token at the top level is not read", R"({"access_token": "tok"})"},
      {"a later duplicate replaces a good tokens object",
       R"({"tokens": {"access_token": "tok"}, "tokens": 1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    EXPECT_CHECK_FAILURE(read_session_tokens(home.write(".codex/auth.json", c.file)), NO_TOKENS);
  }
}

TEST(ReadSessionTokens, RequiresAnAccessTokenThatIsNonBlankText) {
  struct Case {
    std::string_view name;
    std::string file;
  };
  const Case cases[] = {
      {"tokens is an empty object", R"({"tokens": {}})"},
      {"empty text", with_access_token(R"("")")},
      {"spaces", with_access_token(R"("   ")")},
      {"tabs and line breaks", with_access_token(R"("\t\r\n\u000b\u000c")")},
      {"no-break spaces", with_access_token("\"\xC2\xA0\\u00a0\"")},
      {"ideographic spaces", with_access_token("\"\xE3\x80\x80\\u3000\"")},
      {"line and paragraph separators", with_access_token(R"("\u2028\u2029")")},
      {"all 29 white-space code points",
       with_access_token('"' + std::string(ALL_WHITE_SPACE_ESCAPED) + '"')},
      {"null", with_access_token("null")},
      {"a number", with_access_token("12345")},
      {"zero", with_access_token("0")},
      {"true", with_access_token("true")},
      {"false", with_access_token("false")},
      {"an array holding text", with_access_token(R"(["tok"])")},
      {"an object", with_access_token(R"({"value": "tok"})")},
      {"the key differs in case", R"({"tokens": {"Access_Token": "tok"}})"},
      {"a later blank duplicate replaces a good token",
       R"({"tokens": {"access_token": "tok", "access_token": " "}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    EXPECT_CHECK_FAILURE(read_session_tokens(home.write(".codex/auth.json", c.file)),
                         NO_ACCESS_TOKEN);
  }
}

TEST(ReadSessionTokens, ReadsTheFileAfreshOnEveryCall) {
  TemporaryDirectory home;
  const fs::path file = home.session_file();
  EXPECT_CHECK_FAILURE(read_session_tokens(file), not_found_message(file));
  home.write(".codex/auth.json", "{");
  EXPECT_CHECK_FAILURE(read_session_tokens(file), NOT_JSON);
  home.write(".codex/auth.json", with_access_token(R"("repaired")"));
  EXPECT_EQ(read_session_tokens(file).access_token, "repaired");
  home.write(".codex/auth.json", with_access_token(R"("signed-in-again")"));
  EXPECT_EQ(read_session_tokens(file).access_token, "signed-in-again");
}

TEST(ReadSessionTokens, LeavesTheHomeAsItFoundIt) {
  TemporaryDirectory home;
  EXPECT_CHECK_FAILURE(read_session_tokens(home.session_file()),
                       not_found_message(home.session_file()));
  EXPECT_TRUE(fs::is_empty(home.path())) << "the reader created something";

  const fs::path file = home.write(".codex/auth.json", GOOD_FILE);
  fs::permissions(file, fs::perms::owner_read);
  const auto written = fs::last_write_time(file);
  read_session_tokens(file);
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read);
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(home.path() / ".codex")) {
    entries.push_back(entry.path());
  }
  EXPECT_EQ(entries, std::vector<fs::path>{file});
}

// codex_session_file() is formed once per process, so every test of it runs in
// a child of its own, with HOME pointed at a temporary home before the first
// call. This process itself never calls it and never looks at the real home.
TEST(CodexSessionFile, IsAuthJsonInTheCodexFolderOfTheHomeFormedOnce) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr) << "this user has no password database entry";
  TemporaryDirectory home;
  struct Case {
    std::string_view name;
    std::optional<std::string> home;  // HOME before the first call; nullopt: unset
    fs::path expected;
  };
  const Case cases[] = {
      {"from HOME", home.path().string(), home.session_file()},
      {"from HOME with a trailing slash", home.path().string() + "/", home.session_file()},
      {"from the password database when HOME is unset", std::nullopt,
       fs::path(entry->pw_dir) / ".codex" / "auth.json"},
      {"from the password database when HOME is empty", "",
       fs::path(entry->pw_dir) / ".codex" / "auth.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildOutcome outcome = run_reader_in_child(
        [&]() -> std::string {
          if (c.home) {
            ::setenv("HOME", c.home->c_str(), 1);
          } else {
            ::unsetenv("HOME");
          }
          const fs::path& first = codex_session_file();
          ::setenv("HOME", "/elsewhere", 1);
          const fs::path& again = codex_session_file();
          if (&again != &first || again != first) {
            return "changed to " + again.string();
          }
          return first.string();
        },
        false, home.path());
    EXPECT_EQ(outcome.kind, ChildOutcome::Kind::kReturned) << outcome.text;
    EXPECT_EQ(outcome.text, c.expected.string());
  }
}

TEST(CodexSessionFile, IsTheFileThatReadSessionTokensReads) {
  struct Case {
    std::string_view name;
    std::optional<std::string> file;  // nullopt: no file
    ChildOutcome::Kind kind;
    std::function<std::string(const TemporaryDirectory&)> text;
  };
  const Case cases[] = {
      {"a good file", with_access_token(R"("from-home")"), ChildOutcome::Kind::kReturned,
       [](const TemporaryDirectory&) { return std::string("from-home"); }},
      {"no file", std::nullopt, ChildOutcome::Kind::kCheckFailure,
       [](const TemporaryDirectory& home) { return not_found_message(home.session_file()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory home;
    if (c.file) {
      home.write(".codex/auth.json", *c.file);
    }
    const ChildOutcome outcome = run_reader_in_child(
        [&] {
          ::setenv("HOME", home.path().c_str(), 1);
          return read_session_tokens().access_token;
        },
        false, home.path());
    EXPECT_EQ(outcome.kind, c.kind) << outcome.text;
    EXPECT_EQ(outcome.text, c.text(home));
  }
}

// An empty path is how the path makers say there is no home: each caller then
// gets the same failure, not a "not found" naming an empty path.
TEST(CodexSessionFile, AnEmptyPathFailsAsNoHomeDirectory) {
  EXPECT_THROW(read_session_tokens(std::filesystem::path()), NoHomeDirectoryError);
  EXPECT_THROW(read_session_tokens(session_file_in(std::filesystem::path())), NoHomeDirectoryError);
}

TEST(CodexSessionFile, WithoutAnyHomeReadingFailsWithoutACheckFailure) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to become a user with no passwd entry";
  }
  TemporaryDirectory home;
  const ChildOutcome outcome = run_reader_in_child(
      [&]() -> std::string {
        constexpr uid_t UNLISTED = 54'321;
        if (::getpwuid(UNLISTED) != nullptr) {
          return "uid 54321 has a passwd entry here";
        }
        if (::setuid(UNLISTED) != 0) {
          return "cannot become uid 54321";
        }
        ::unsetenv("HOME");
        if (!codex_session_file().empty()) {
          return "formed " + codex_session_file().string();
        }
        try {
          read_session_tokens();
        } catch (const NoHomeDirectoryError&) {
          return "no home";
        }
        return "read something";
      },
      false, home.path());
  EXPECT_EQ(outcome.kind, ChildOutcome::Kind::kReturned) << outcome.text;
  EXPECT_EQ(outcome.text, "no home");
}

}  // namespace
}  // namespace varnicle::test
