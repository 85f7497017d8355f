// The two ways arbitrary bytes enter tavlo, shared by the libFuzzer targets and by the test that replays
// every input a fuzzer has ever crashed on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlo {

// The bytes as one drawing file, read line by line and record by record with every record split and
// tokenised, once as a plain reading and once with the full-width repair on; then the bytes tokenised
// as one text. A broken reading invariant aborts, like a crash.
void FuzzRecordReader(const uint8_t* data, size_t size);

// A whole conversion in a fresh temporary folder. The first byte chooses the options: bits 0 to 2 are
// RepairFlags, bit 3 ColourNumberMode, bit 4 puts earlier outputs beside the drawing, bit 5 asks for the
// drawing as DXF too, bit 6 for the HTML report, bit 7 converts it again in another folder with the
// passes as laid out and requires the same failure, messages and files; the rest of the bytes are the
// drawing. Checks what a conversion, failed or not, leaves in the folder; a broken invariant aborts,
// like a crash.
void FuzzConversion(const uint8_t* data, size_t size);

}  // namespace tavlo
