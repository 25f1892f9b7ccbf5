// Running the helper program that asks libproxy for the desktop's proxy
// (proxy_resolver/main.cpp), on Linux and the other free desktops.
//
// The helper runs PAC scripts, downloaded code, so it is a program image of
// its own, started with posix_spawn (no copy of this process's memory), given
// the URL and nothing else: its standard input is an empty pipe, its standard
// error goes nowhere, no other descriptor of this process reaches it, its
// signal mask and dispositions are the defaults. Its environment is this
// process's, as the desktop settings (DESKTOP_SESSION, XDG_CONFIG_HOME, ...)
// are read from there; the check keeps nothing of its own in the environment.
// It leads a process group of its own, which is killed when the answer is in
// or the time limit has run out, so nothing it started outlives the call.
//
// Thread-safety: any thread may call these; each call has its own child. The
// environment must not change meanwhile.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnicle::service_internal {

struct ResolverAnswer {
  enum class Kind {
    kAnswered,  // `proxies` holds its lines, in libproxy's order
    kTimedOut,  // no answer within the time limit: it was killed
    kFailed,    // it could not be started, or ended without an answer
  };
  Kind kind = Kind::kFailed;
  std::vector<std::string> proxies;
};

// The helper beside the running program: ../libexec/varnicle/varnicle-proxy-resolver
// from the folder of this process's executable, as installed and in the build
// tree. Nothing when there is no executable file there.
std::optional<std::filesystem::path> installed_proxy_resolver();

// Runs `program` for `url` and returns what it answered within `time_limit`.
// At most 64 KiB of answer is read. Never throws anything but std::bad_alloc.
ResolverAnswer ask_proxy_resolver(const std::filesystem::path& program, const std::string& url,
                                  std::chrono::milliseconds time_limit);

}  // namespace varnicle::service_internal
