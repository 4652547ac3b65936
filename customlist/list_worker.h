// The custom list's file work, off the window's thread: music.ini is read and changed on one
// worker thread, in the order the work was asked for, and what each piece of work found goes
// back to the window's thread. A file that stalls (a network folder, a lock another copy of the
// program holds) then costs the window nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sb {

class MainWindowOps;

class ListWorker {
 public:
  explicit ListWorker(MainWindowOps& window) : window_(window) {}
  // Waits a little for the work queued before (an add on its way to the disk), then leaves
  // whatever is still stuck behind rather than hold up the program's exit.
  ~ListWorker();
  ListWorker(const ListWorker&) = delete;
  ListWorker& operator=(const ListWorker&) = delete;

  // Runs `work` on the worker's thread once the work queued before it has run, then `done` on
  // the window's thread. `done` does not run once the worker is gone.
  void Queue(std::function<void()> work, std::function<void()> done);

 private:
  struct Shared;
  static void Run(std::shared_ptr<Shared> shared);

  MainWindowOps& window_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace sb
