// libFuzzer target: arbitrary bytes as a drawing's P21 form, through the Part 21 reading, the AP202
// mapping and a whole conversion.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavlo::FuzzP21(data, size);
  return 0;
}
