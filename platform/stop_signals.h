// The signals that ask the program to stop (SIGINT, SIGTERM, SIGHUP) turned into a stop request, for
// as long as a StopOnSignals lives: the conversion then ends at its next record, and the program cleans
// up and ends as a stopped run instead of dying where it stands.
#pragma once

#include <signal.h>

#include <array>
#include <string>

#include "textio/stop_request.h"

namespace tavlo {

inline constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

class StopOnSignals {
 public:
  // From now on the three signals make `stop`'s request (a second one of them does nothing more).
  explicit StopOnSignals(StopRequest& stop);
  // What the signals did before comes back, and so does the request they made before.
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  StopRequest* previous_target_ = nullptr;
  std::array<struct sigaction, kStopSignals.size()> previous_{};
};

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for another.
std::string SignalName(int signal_number);

}  // namespace tavlo
