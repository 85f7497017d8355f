// libFuzzer target: arbitrary bytes as one drawing, read through the record reader and the tokeniser.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavlo::FuzzRecordReader(data, size);
  return 0;
}
