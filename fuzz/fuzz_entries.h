// The ways arbitrary bytes enter tavlo, shared by the libFuzzer targets and by the test that replays
// every input a fuzzer has ever crashed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// What is wrong with a DXF file as readers take it, or nullptr: it must be pairs of lines ending in
// CR LF, each code line a whole number, each value line within the 2,049 bytes a value holds and free
// of control characters, and the value of every group code of a real number one that reads back as a
// finite double. The conversion target checks both DXF files of every conversion with it.
const char* DxfFault(std::string_view dxf);

// The bytes as a drawing's P21 form: its header, the index of its instances and the AP202 mapping
// (every record one line), its feature comments, then a whole conversion of it, which leaves no output
// when it fails. A broken invariant aborts, like a crash.
void FuzzP21(const uint8_t* data, size_t size);

}  // namespace tavlo
