// The library links and a drawing's tables start empty.
#include <gtest/gtest.h>

#include "reader/conversion.h"
#include "tests/test_support.h"

namespace tavlo {
namespace {

TEST(Conversion, StartsEmpty) {
  testing::RecordingMessageBox box;
  Conversion conv(ConversionOptions{}, box);
  EXPECT_EQ(conv.defs.LayerCount, 0);
  EXPECT_EQ(conv.record().Number(5000), 0.0);
}

}  // namespace
}  // namespace tavlo
