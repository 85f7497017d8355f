// A request to stop the conversion under way, made from another thread or from a signal handler and
// looked at by the reading at every record.
#pragma once

#include <atomic>

namespace tavlo {

class StopRequest {
 public:
  // Async-signal-safe: one store to a lock-free atomic. `signal_number` is the signal that asked for
  // it, 0 for none (a user's cancel).
  void Request(int signal_number = 0) noexcept {
    state_.store(signal_number > 0 ? signal_number : kWithoutSignal, std::memory_order_relaxed);
  }
  bool Requested() const noexcept { return state_.load(std::memory_order_relaxed) != 0; }
  // The signal that asked for the stop; 0 when none did (or none was asked).
  int Signal() const noexcept {
    const int state = state_.load(std::memory_order_relaxed);
    return state > 0 ? state : 0;
  }

 private:
  static constexpr int kWithoutSignal = -1;
  static_assert(std::atomic<int>::is_always_lock_free);
  std::atomic<int> state_{0};
};

}  // namespace tavlo
