// Whether the test runs as a Windows program under wine, whose system
// libraries differ from Windows' own in a few documented places.
#pragma once

namespace varnicle::test {

// True in a Windows build running under wine; false on Windows itself and in
// every other build.
bool running_under_wine();

}  // namespace varnicle::test
