/*
 * Builds stage sets for the viewer's widget tests and runs the fixture's window lifecycle. Each
 * stage notes in a shared StageLog what it was given, and the read stage also notes which thread
 * ran it. A gated read waits on the log's latch, so a test can hold a check in flight. open_viewer
 * makes the window and the viewer. TearDown opens the gate before it destroys the viewer and then
 * the window.
 */
#include "tests/app/viewer_test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <string>

#include "tests/support/text.hpp"

namespace varnicle::test {
namespace {

// The name the platform gives the calling thread, as a debugger shows it.
std::string this_thread_name() {
#ifdef _WIN32
  // Looked up, as the program looks up the function that sets it.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Resolved at run time, so where kernel32 has no GetThreadDescription, get is null and the name
  // stays empty.
  const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR wide = nullptr;
  std::string out;
  // The buffer is freed with LocalFree only when the call succeeded and handed one back.
  if (get != nullptr && SUCCEEDED(get(::GetCurrentThread(), &wide)) && wide != nullptr) {
    out = ascii_from_wide(wide);
    ::LocalFree(wide);
  }
  return out;
#else
  // Zero-filled first, so it still reads as a terminated string if the call writes nothing.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
#endif
}

}  // namespace

CheckStages recording_stages(const std::shared_ptr<StageLog>& log, const std::string& report,
                             bool gated) {
  return CheckStages{
      .read =
          [log, gated] {
            // Read before taking the lock or waiting, so the log names the worker thread that runs
            // the read.
            const std::string name = this_thread_name();
            {
              std::lock_guard lock(log->mutex);
              // Only the first read stamps first_read, and later reads keep that earliest time.
              if (log->reads == 0) {
                log->first_read = std::chrono::steady_clock::now();
              }
              log->thread_name = name;
              log->thread_id = std::this_thread::get_id();
            }
            ++log->reads;
            if (gated) {
              // Held after everything is recorded, so a test sees the read logged while the check
              // is still in flight. Latch::wait gives up after 20 s.
              log->gate.wait();
            }
            return SessionTokens{"token-value", std::string("account-value")};
          },
      .download =
          [log](const std::string& token, const std::optional<std::string>& account_id) {
            std::lock_guard lock(log->mutex);
            log->token = token;
            log->account_id = account_id;
            return JsonObject{};
          },
      .render =
          [log, report](const JsonObject&) {
            // Counts renders, so it rises only for checks that got past download.
            ++log->finished;
            return report;
          },
      .clock = fixed_clock,
  };
}

void ViewerTest::TearDown() {
  // Let every held worker finish, so none outlives the state it points at.
  log_->gate.open();
  // The viewer goes before the window it was built on. Deleting through the QPointer does nothing
  // if Qt has already destroyed the window.
  viewer_.reset();
  delete window_.data();
}

ResetCreditViewer& ViewerTest::open_viewer(CheckStages stages) {
  window_ = new QWidget;
  viewer_ = std::make_unique<ResetCreditViewer>(window_, std::move(stages));
  window_->show();
  return *viewer_;
}

}  // namespace varnicle::test
