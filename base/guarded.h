// The edge between the program and the toolkit that calls it: a window procedure, a slot, an
// event handler. An exception must not cross it (on 32-bit Windows it cannot unwind through
// the system's frames and ends the process; Qt ends the process too), so each such entry
// runs its work through Guarded, which ends every exception there. The work stops where it
// threw, the program goes on, and nothing is shown: a failed action is silent.
#pragma once

#include <type_traits>

namespace sb {

// Runs `work` and returns its result. When it throws, runs `otherwise` instead and returns its
// result; when that throws too, a value-initialised result.
template <class Work, class Otherwise>
std::invoke_result_t<Work&> Guarded(Work&& work, Otherwise&& otherwise) noexcept {
  using Result = std::invoke_result_t<Work&>;
  try {
    return work();
  } catch (...) {
  }
  try {
    return static_cast<Result>(otherwise());
  } catch (...) {
  }
  return Result();
}

// Runs `work`; an exception ends here.
template <class Work>
void Guarded(Work&& work) noexcept {
  Guarded(work, [] {});
}

}  // namespace sb
