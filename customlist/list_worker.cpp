#include "customlist/list_worker.h"

#include <utility>

#include "base/guarded.h"
#include "base/shell.h"

namespace sb {
namespace {

// How long the program's exit waits for list work still under way. (<chrono> itself is left
// out: it does not compile under the GBK execution character set; <condition_variable> brings
// the durations.)
constexpr auto kExitWait = std::chrono::seconds(3);

}  // namespace

// Outlives the worker while its thread is stuck in a piece of work.
struct ListWorker::Shared {
  struct Job {
    std::function<void()> work;
    std::function<void()> done;
  };
  std::mutex mu;
  std::condition_variable wake;   // work has come, or the worker ends
  std::condition_variable empty;  // the queue has run dry
  std::deque<Job> jobs;
  bool running = false;  // a job is under way
  bool stop = false;
  MainWindowOps* window = nullptr;  // null once the worker is gone
};

void ListWorker::Queue(std::function<void()> work, std::function<void()> done) {
  if (!shared_) {
    shared_ = std::make_shared<Shared>();
    shared_->window = &window_;
    thread_ = std::thread(&ListWorker::Run, shared_);
  }
  {
    std::lock_guard lock(shared_->mu);
    shared_->jobs.push_back({std::move(work), std::move(done)});
  }
  shared_->wake.notify_one();
}

void ListWorker::Run(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mu);
  for (;;) {
    shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
    if (shared->jobs.empty()) break;  // stopped, and nothing left to do
    Shared::Job job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    shared->running = true;
    lock.unlock();
    Guarded(job.work);
    lock.lock();
    shared->running = false;
    if (shared->window != nullptr && job.done) {
      // The window's thread runs `done` only while the worker still exists: the task looks
      // for it under the lock, so a worker that has gone meanwhile is never touched.
      std::weak_ptr<Shared> weak = shared;
      shared->window->PostToWindow([weak, done = std::move(job.done)] {
        const std::shared_ptr<Shared> alive = weak.lock();
        if (!alive) return;
        {
          std::lock_guard hold(alive->mu);
          if (alive->window == nullptr) return;
        }
        done();
      });
    }
    if (shared->jobs.empty()) shared->empty.notify_all();
  }
}

ListWorker::~ListWorker() {
  if (!shared_) return;
  std::unique_lock lock(shared_->mu);
  shared_->stop = true;
  shared_->wake.notify_one();
  const bool finished = shared_->empty.wait_for(
      lock, kExitWait, [&] { return shared_->jobs.empty() && !shared_->running; });
  shared_->window = nullptr;
  lock.unlock();
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();  // stuck on a file: it ends with the process
  }
}

}  // namespace sb
