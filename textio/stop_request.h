// A request to end a conversion at its next safe point: made by a signal handler or by the window's
// キャンセル, looked at by the reading at every record.
#pragma once

#include <atomic>

namespace tavlo {

class StopRequest {
 public:
  // Async-signal-safe: a signal handler may make it. The first request is the one kept; 0 is a
  // request of the program's own (no signal).
  void Request(int signal_number = 0) noexcept {
    int none = kNone;
    signal_.compare_exchange_strong(none, signal_number < 0 ? 0 : signal_number, std::memory_order_relaxed);
  }
  // One relaxed load: cheap enough for every record.
  bool Requested() const noexcept { return signal_.load(std::memory_order_relaxed) != kNone; }
  // The signal that made the request; 0 for none, or for a request of the program's own.
  int Signal() const noexcept {
    const int value = signal_.load(std::memory_order_relaxed);
    return value == kNone ? 0 : value;
  }

 private:
  static constexpr int kNone = -1;
  static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");
  std::atomic<int> signal_{kNone};
};

}  // namespace tavlo
