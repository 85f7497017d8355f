// Stop signals: one handler, which only makes the request of the StopOnSignals installed last.
#include "platform/stop_signals.h"

#include <atomic>
#include <string>

namespace tavlo {
namespace {

// The one place a signal handler can find the request: a handler has no other way in. It only ever
// points at a request that a live StopOnSignals names.
std::atomic<StopRequest*> g_stop_target{nullptr};
static_assert(std::atomic<StopRequest*>::is_always_lock_free);

extern "C" void RequestStop(int signal_number) {
  if (StopRequest* target = g_stop_target.load()) target->Request(signal_number);
}

}  // namespace

StopOnSignals::StopOnSignals(StopRequest& stop) : previous_target_(g_stop_target.exchange(&stop)) {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  // Interrupted system calls go on where they can: the reading stops at its next record, not in the
  // middle of a write.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (size_t i = 0; i < kStopSignals.size(); ++i) (void)sigaction(kStopSignals[i], &action, &previous_[i]);
}

StopOnSignals::~StopOnSignals() {
  for (size_t i = 0; i < kStopSignals.size(); ++i) (void)sigaction(kStopSignals[i], &previous_[i], nullptr);
  g_stop_target.store(previous_target_);
}

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

}  // namespace tavlo
