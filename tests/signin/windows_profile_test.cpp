// Where the credential file is on Windows: in the user's profile folder as the
// shell reports it, whatever HOME says (Git's and MSYS's shells set one), and
// named in the not-found message the way Windows writes paths.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "signin/internal/platform_files.hpp"
#include "signin/session_tokens.hpp"
#include "tests/support/check_failure_matchers.hpp"

namespace varnicle::test {
namespace {

namespace fs = std::filesystem;

TEST(WindowsProfile, TheCredentialFileIsInTheProfileFolderWrittenWithBackSlashes) {
  const char* profile = std::getenv("USERPROFILE");
  ASSERT_NE(profile, nullptr) << "Windows sets USERPROFILE for every user";
  ASSERT_EQ(_putenv_s("HOME", "C:\\elsewhere"), 0);

  const std::string expected = std::string(profile) + "\\.codex\\auth.json";
  EXPECT_EQ(signin_internal::user_home_directory(), fs::path(profile));
  EXPECT_EQ(codex_session_file(), fs::path(expected));
  if (signin_internal::names_regular_file(codex_session_file())) {
    GTEST_SKIP() << "this profile holds a credential file";
  }
  EXPECT_CHECK_FAILURE(read_session_tokens(),
                       "Codex 자격 증명 파일을 찾을 수 없습니다: " + expected);
}

}  // namespace
}  // namespace varnicle::test
