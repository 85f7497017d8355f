// The repair options of a batch, as one set of flags: the window's check boxes and tavlo-batch's
// options set them, the conversion reads them.
#pragma once

#include <cstdint>

namespace tavlo {

enum class RepairFlag : int16_t {
  kFullWidthYen = 1,       // embedded \' inside strings become the full-width pair "￥’"
  kStripLayerNumbers = 2,  // layer names lose their leading layer number
  kRenumber = 4,           // records are renumbered #10, #20, ...
};

class RepairFlagSet {
 public:
  constexpr RepairFlagSet() = default;
  // The flags of a bit set 0..7; other bits are dropped.
  static constexpr RepairFlagSet FromBits(int bits) { return RepairFlagSet(static_cast<int16_t>(bits & 7)); }

  constexpr bool Has(RepairFlag flag) const { return (bits_ & static_cast<int16_t>(flag)) != 0; }
  // Any repair asked for: the conversion then writes the repaired copy.
  constexpr bool Any() const { return bits_ != 0; }
  constexpr RepairFlagSet& Set(RepairFlag flag, bool on = true) {
    bits_ =
        static_cast<int16_t>(on ? bits_ | static_cast<int16_t>(flag) : bits_ & ~static_cast<int16_t>(flag));
    return *this;
  }
  constexpr int16_t bits() const { return bits_; }
  constexpr bool operator==(const RepairFlagSet&) const = default;

 private:
  constexpr explicit RepairFlagSet(int16_t bits) : bits_(bits) {}
  int16_t bits_ = 0;
};

}  // namespace tavlo
