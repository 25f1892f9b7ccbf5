// The hand-over of check results from worker threads to the UI thread.
//
// BackgroundResult is the only data that crosses threads: the worker puts in
// the check's outcome as run_check made it and never changes it, so the queue's
// own lock is all the synchronisation the check cycle needs. The viewer holds its ResultInbox
// through a shared_ptr and every worker holds another one, so a worker that is still running after
// the window (or the viewer) is gone still has somewhere to put its result.
//
// Thread-safety: put and try_take may be called from any threads at once.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "check/run_check.hpp"

namespace varnicle {

// The outcome of one check (check/run_check.hpp). `message` is the report text
// when `succeeded`, otherwise the one-line failure description.
using BackgroundResult = CheckOutcome;

// An unbounded first-in first-out queue of results.
class ResultInbox {
 public:
  // Appends `result` (which must not be null). Never blocks for longer than
  // another thread's put or try_take; throws only std::bad_alloc.
  void put(std::unique_ptr<const BackgroundResult> result);

  // Returns the oldest result and removes it, or null at once when the queue
  // is empty. Never waits for a put.
  std::unique_ptr<const BackgroundResult> try_take();

 private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<const BackgroundResult>> results_;
};

}  // namespace varnicle
