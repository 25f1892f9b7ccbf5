#include "app/thread_name.hpp"

#ifdef _WIN32
#include <windows.h>

#include <array>
#include <cstddef>
#else
#include <pthread.h>
#endif

namespace varnicle {

#ifdef _WIN32
namespace {

// The name is ASCII, so each character widens as it is.
constexpr auto WIDE_WORKER_THREAD_NAME = [] {
  std::array<wchar_t, sizeof WORKER_THREAD_NAME> wide{};
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<wchar_t>(WORKER_THREAD_NAME[i]);
  }
  return wide;
}();

}  // namespace
#endif

void name_this_thread_as_worker() noexcept {
#ifdef _WIN32
  // Looked up rather than linked: SetThreadDescription came with Windows 10
  // 1607, and a program that imports it does not start on an older system.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (const auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))) {
      set(::GetCurrentThread(), WIDE_WORKER_THREAD_NAME.data());
    }
  }
#elif defined(__APPLE__)
  pthread_setname_np(WORKER_THREAD_NAME);
#else
  pthread_setname_np(pthread_self(), WORKER_THREAD_NAME);
#endif
}

}  // namespace varnicle
