// A blocking call given a time limit, for waits that the system offers only without one (a
// file lock). No platform header.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace sb {

enum class WaitEnd { Done, Failed, TimedOut };

// Runs `attempt`, which blocks until it succeeds (true) or fails (false), on a thread of its
// own and waits at most `waitMs` for it. Done or Failed: what `attempt` answered in time.
// TimedOut: the thread is left to end on its own, and once `attempt` returns there, it calls
// `abandon` with that answer (to give back what it took). A blocked call stays queued where
// the system queues its waiters, so a wait stays as fair as the blocking call is: a waiter
// that only tried again now and then could miss every moment the lock is free.
inline WaitEnd WaitAtMost(unsigned waitMs, std::function<bool()> attempt,
                          std::function<void(bool)> abandon) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool answer = false;
    bool abandoned = false;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, attempt = std::move(attempt), abandon = std::move(abandon)] {
      const bool answer = attempt();
      const std::lock_guard<std::mutex> hold(shared->mutex);
      if (shared->abandoned) {
        abandon(answer);
        return;
      }
      shared->finished = true;
      shared->answer = answer;
      shared->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return WaitEnd::Failed;  // no thread: `attempt` never ran
  }
  std::unique_lock<std::mutex> hold(shared->mutex);
  if (!shared->ended.wait_for(hold, std::chrono::milliseconds(waitMs),
                              [&] { return shared->finished; })) {
    shared->abandoned = true;
    return WaitEnd::TimedOut;
  }
  return shared->answer ? WaitEnd::Done : WaitEnd::Failed;
}

}  // namespace sb
