// libFuzzer target: arbitrary bytes as a drawing (options from the first byte), converted whole in a
// temporary folder.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavlo::FuzzConversion(data, size);
  return 0;
}
