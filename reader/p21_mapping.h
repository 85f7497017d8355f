// The AP202 instances of a drawing's P21 form turned into the feature records its SFC form holds, in
// the SFC form's order: the definition tables, the assemblies (composite curves and composite figures,
// each after its members), the sheet's own elements, the drawing's attribute and sheet, the layers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/p21_file.h"

namespace tavlo {

// What receives the records, in order: the record text that follows "#n = " (Shift-JIS bytes), and the
// version its comment block is marked with ("" for "/*SXF", "3" for "/*SXF3", "3.1" for "/*SXF3.1").
class SfcRecordSink {
 public:
  virtual ~SfcRecordSink() = default;
  virtual void Take(std::string_view version, std::string_view text) = 0;
};

// What the mapping could not take over as the file holds it: per reason and entity, how many times
// and the first instance concerned.
class P21Notes {
 public:
  // `reason` and `what` are UTF-8.
  void Add(std::string_view reason, std::string_view what, uint64_t instance);
  bool empty() const { return entries_.empty(); }
  // One line per reason and entity, as the note shows them (UTF-8, lines ending in CR LF but the last).
  std::string Lines(const P21File& file) const;

 private:
  struct Entry {
    std::string reason;
    std::string what;
    int64_t count = 0;
    uint64_t first = 0;
  };
  std::vector<Entry> entries_;
};

// Maps an indexed AP202 file. Fails the conversion for a file whose instances the mapping cannot
// follow (a reference to nothing, an instance of the wrong type, a cycle of figures placing each
// other); what it can go on without is counted in `notes`. With `plain_forms`, the instances written
// as the standard's library writes them are read where their bytes stand, without the parser: the
// same records, faster (the tests compare the two).
void MapAp202(P21File& file, SfcRecordSink& sink, P21Notes& notes, bool plain_forms = true);

// The SFC form's renderings of numbers: lengths with six decimals, and angles, scales and ratios in
// the fifteen-digit form of the drawing exchange library ("180.000000000000", "0.26666666666666").
void AppendLengthNumber(std::string& out, double value);
void AppendAngleNumber(std::string& out, double value);

}  // namespace tavlo
