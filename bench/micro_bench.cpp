// Micro benchmarks of tokenising typical records and of the Print-style, Str-style and Val renderings
// of numbers, the steps every record and every work-file line goes through, and of a long linetype
// pattern list.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>

#include "platform/message_box.h"
#include "reader/conversion.h"
#include "reader/definition_tables.h"
#include "reader/reference_tables.h"
#include "textio/numbers.h"
#include "textio/sjis_text.h"

namespace tavlo {
namespace {

class SilentMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText&) override {}
  bool AskOkCancel(const SjisText&) override { return true; }
};

// Records as CAD programs write them, one of each kind the usage cycles read most.
const std::array<const char*, 4> kRecords = {
    "line_feature('12','3','1','2','123.456789','234.567891','345.678912','456.789123')",
    "polyline_feature('7','18','2','4','6','(10.000000,30.000000,30.000000,10.000000,10.000000,12.5)',"
    "'(-30.000000,-30.000000,-10.000000,-10.000000,-30.000000,4.25)')",
    "arc_feature('3','17','14','3','55.850000','-39.710000','30.003735','0','90','322.74')",
    "sfig_locate_feature('4',\\'F123\\','331.600000','248.563000','90','1.5','2.5')",
};

void BM_Tokenise(benchmark::State& state) {
  SilentMessageBox box;
  Conversion conv(ConversionOptions{}, box);
  const SjisText text = DecodeSjis(kRecords[static_cast<size_t>(state.range(0))]);
  for (auto _ : state) {
    conv.reader.TokeniseText(text);
    benchmark::DoNotOptimize(conv.record().NumberCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Tokenise)->DenseRange(0, static_cast<int>(kRecords.size()) - 1);

// A user linetype whose pattern list holds state.range(0) kilobytes of values: the time per byte stays
// the same as the list grows.
void BM_UserLinetypePattern(benchmark::State& state) {
  SilentMessageBox box;
  std::string list;
  while (list.size() < static_cast<size_t>(state.range(0)) * 1024) list += "1.25,";
  list += "1";
  const SjisText text = DecodeSjis(R"(user_defined_font_feature(\'long\','2','()" + list + ")')");
  for (auto _ : state) {
    Conversion conv(ConversionOptions{}, box);
    SetUpReferenceTables(conv.tables);
    conv.reader.TokeniseText(text);
    HandleDefinitionRecord(conv);
    benchmark::DoNotOptimize(conv.tables.LinetypeToStandard[17]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_UserLinetypePattern)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

// Coordinates of usage records and figure files: whole, short, long, tiny and negative values.
const std::array<double, 6> kValues = {100.0, 12.5, 1234.56789012345, 0.00001, -0.25, 391.204871};

void BM_PrintDouble(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double v : kValues) AppendPrintDouble(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues.size()));
}
BENCHMARK(BM_PrintDouble);

// Coordinates computed from angles and scales: 15 digits do not suffice for their shortest form, so
// each is rounded from its exact value.
std::array<double, 64> ComputedValues() {
  std::array<double, 64> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    double angle = static_cast<double>(i) * 0.0981747704246810;  // steps of a 64th of a turn
    values[i] = (i % 2 == 0 ? 386.015367 * std::cos(angle) : 12.5 * std::sin(angle) / 3) +
                0.1 * static_cast<double>(i);
  }
  return values;
}

void BM_PrintComputedDouble(benchmark::State& state) {
  const std::array<double, 64> values = ComputedValues();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double v : values) AppendPrintDouble(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_PrintComputedDouble);

void BM_StrNumber(benchmark::State& state) {
  for (auto _ : state) {
    for (double v : kValues) benchmark::DoNotOptimize(StrNumber(v));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues.size()));
}
BENCHMARK(BM_StrNumber);

void BM_ValNumber(benchmark::State& state) {
  const std::array<std::string, 4> texts = {"123.456789", "-39.710000", "2.8334E+01", " 202"};
  for (auto _ : state) {
    for (const std::string& t : texts) benchmark::DoNotOptimize(ValNumber(std::string_view(t)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ValNumber);

}  // namespace
}  // namespace tavlo
