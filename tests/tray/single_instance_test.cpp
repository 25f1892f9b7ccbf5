// One varnicle-tray per user: where its socket may lie, and a second channel
// reaching the first.
#include "tray/single_instance.hpp"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_environment.hpp"
#include "tests/support/temporary_directory.hpp"

namespace varnicle {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// The user of this process, as a string SID.
std::wstring own_sid() {
  // Only TOKEN_QUERY is asked for, since the token is just read for its user.
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  // Called with no buffer, this only reports in size how many bytes the TokenUser record needs, so
  // its expected failure goes unchecked.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  wchar_t* text = nullptr;
  // The buffer begins with a TOKEN_USER whose Sid points into the same buffer, so it is converted
  // while user is still alive.
  EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
  std::wstring sid = text;
  LocalFree(text);
  return sid;
}

// The expected name joins the token's SID and the session id, giving each user and session its own
// pipe; its DACL must then allow that SID alone.
TEST(InstanceSocketNameTest, IsThePipeOfTheUsersSidAndSessionWhoseAccessListAdmitsTheUserAlone) {
  DWORD session = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  const std::optional<QString> name = instance_socket_name();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->toStdWString(), L"varnicle-tray-" + own_sid() + L"-" + std::to_wstring(session));

  // The environment names no one: a USERNAME of someone else changes nothing.
  {
    // USERNAME is changed only inside this block; an unchanged name shows it is built from the
    // token, not the environment.
    const test::ScopedEnvironment user("USERNAME", std::string("someone-else"));
    EXPECT_EQ(instance_socket_name(), name);
  }

  // The pipe exists only while a first channel holds it; kFirst also shows no other instance of
  // this user was running.
  InstanceChannel first;
  ASSERT_EQ(first.role(), InstanceChannel::Role::kFirst);
  const std::wstring path = L"\\\\.\\pipe\\" + name->toStdWString();
  HANDLE pipe = CreateFileW(path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // acl points into descriptor, so the ACEs are walked before the LocalFree below.
  ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &acl, nullptr, &descriptor),
            ERROR_SUCCESS);
  CloseHandle(pipe);
  ASSERT_NE(acl, nullptr);
  std::vector<std::wstring> admitted;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    // Any deny or other type of entry fails here, so admitted holds only allowed SIDs.
    ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text));
    admitted.emplace_back(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  EXPECT_EQ(admitted, std::vector<std::wstring>{own_sid()});
}
#else
// XDG_RUNTIME_DIR is used only when it is absolute, not a link, owned by this user and mode 0700;
// every other case expects the per-uid folder under /tmp.
TEST(InstanceSocketNameTest, LiesOnlyInARuntimeFolderThatIsTheUsersAloneElseInAPrivateOneOfItsOwn) {
  const test::TemporaryDirectory root;
  const fs::path own = root.path() / "own";
  const fs::path open = root.path() / "open";
  const fs::path link = root.path() / "link";
  const fs::path others = root.path() / "others";
  fs::create_directory(own);
  fs::permissions(own, fs::perms::owner_all);
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // The link's target is the accepted folder, so only the link itself can cause the refusal.
  fs::create_directory_symlink(own, link);
  fs::create_directory(others);
  fs::permissions(others, fs::perms::owner_all);
  // Giving the folder to another uid needs privilege; without it that case is left out, since the
  // folder would stay this user's.
  const bool can_give_away = ::chown(others.c_str(), geteuid() + 1, getegid()) == 0;

  // Built from the effective uid, e.g. uid 1000 gives
  // /tmp/varnicle-tray-1000/varnicle-tray.socket.
  const std::string fallback =
      "/tmp/varnicle-tray-" + std::to_string(geteuid()) + "/varnicle-tray.socket";
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    std::string socket;
  };
  std::vector<Case> cases{
      {"the user's private runtime folder", own.string(), (own / "varnicle-tray.socket").string()},
      {"a folder others may enter", open.string(), fallback},
      {"a link to a private folder", link.string(), fallback},
      {"a relative path", std::string("own"), fallback},
      {"no runtime folder", std::nullopt, fallback},
  };
  if (can_give_away) {
    cases.push_back({"another user's folder", others.string(), fallback});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for this iteration only; std::nullopt leaves the variable unset for the
    // no-runtime-folder case.
    const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
    const std::optional<QString> name = instance_socket_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->toStdString(), c.socket);
  }
  // The folder of its own is made private, and is refused once it is not.
  struct stat info {};
  // The cases above have used the fallback, so its folder exists; lstat keeps a link there from
  // passing for its target.
  ASSERT_EQ(::lstat(fs::path(fallback).parent_path().c_str(), &info), 0);
  // Masking with 077 keeps the group and other bits, which must all be clear.
  EXPECT_EQ(info.st_mode & 077, 0u);
  EXPECT_EQ(info.st_uid, geteuid());
}
#endif

TEST(InstanceChannelTest, ASecondChannelAsksTheFirstToOpenItsWindow) {
  const test::TemporaryDirectory runtime_folder;
  fs::permissions(runtime_folder.path(), fs::perms::owner_all);
  const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", runtime_folder.path().string());
  InstanceChannel first;
  ASSERT_EQ(first.role(), InstanceChannel::Role::kFirst);
  QSignalSpy opened(&first, &InstanceChannel::open_requested);

  // The second start is another process in life; here a thread of its own,
  // so that the first can answer meanwhile.
  std::atomic<int> second_role{-1};
  // Built while first holds the name, this channel should come out second; its role crosses
  // threads through an atomic int, -1 until set.
  std::thread second([&] {
    const InstanceChannel channel;
    second_role = static_cast<int>(channel.role());
  });
  // The event loop runs here on first's thread, so first can take the connection and emit
  // open_requested; the join comes only after.
  EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 10000));
  second.join();
  EXPECT_EQ(second_role.load(), static_cast<int>(InstanceChannel::Role::kSecond));
}

}  // namespace
}  // namespace varnicle
