#include "tests/support/wine.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace varnicle::test {

bool running_under_wine() {
#ifdef _WIN32
  // wine's ntdll exports its version; Windows' has no such function.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace varnicle::test
