// Whether the test runs as a Windows program under wine, whose system
// libraries differ from Windows' own in a few documented places.
#pragma once

#ifdef _WIN32
#include <string>
#endif

namespace varnicle::test {

// True in a Windows build running under wine; false on Windows itself and in
// every other build.
bool running_under_wine();

#ifdef _WIN32
// `path`, a file of this build, as a Windows program names it: a Unix path of
// the cross-build is on wine's Z: drive.
std::wstring windows_path_of(std::string path);
#endif

}  // namespace varnicle::test
