// The AP202 mapping: each feature's small graph of instances read back into the one record the SFC
// form writes for it. Style entities give the codes of the definition tables in the order they are
// declared, layers give codes in the order of their usages, and each container lists its members in
// the order they were written.
#include "reader/p21_mapping.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <utility>

#include "reader/messages.h"
#include "reader/p21_strings.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {

using Type = P21Value::Type;

// --- Renderings ---

namespace {
// The scaled mantissa needs more than 64 bits: m is below 2^53 and 10^6 is below 2^20, so their
// product can take up to 73 bits.
__extension__ typedef unsigned __int128
    Wide;  // NOLINT(modernize-use-using): the extension keeps -Wpedantic quiet
}  // namespace

// Writes a length with six decimals by integer arithmetic, without a general formatting call for
// ordinary sizes. For 0.5 the biased exponent is 1022, so exponent is 0, m is 2^52 and shift is
// 53; whole becomes 500000 and the text is "0.500000". Infinities, NaN and magnitudes from 2^43 up
// go to std::to_chars below.
void AppendLengthNumber(std::string& out, double value) {
  // The exact value times 10^6 rounded to a whole number, halves to even, as printf's "%.6f" rounds
  // it: the double's mantissa times 10^6 fits 128 bits for every coordinate a drawing holds.
  // value == m * 2^(exponent - 53), m < 2^53, read from the bits (a subnormal's exponent is its own).
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  // A normal double is its 53-bit mantissa times 2^(biased - 1075), and exponent - 53 equals that.
  // A subnormal has no hidden bit and a fixed scale of 2^-1074, hence -1021 and no bit added on
  // the next line.
  int exponent = biased == 0 ? -1021 : biased - 1022;
  if (biased != 0) m |= uint64_t{1} << 52;
  // An exponent of at most 43 means a magnitude below 2^43, so the value times 10^6 stays below
  // 2^63 and the cast of whole to 64 bits further down loses nothing. The biased value 0x7FF marks
  // infinities and NaN, which have no such product.
  if (biased != 0x7FF && exponent <= 43) {
    const Wide scaled = static_cast<Wide>(m) * 1000000u;
    const int shift = 53 - exponent;  // value * 10^6 == scaled / 2^shift
    // Stays zero when shift is 120 or more: scaled is below 2^73, so the quotient is far under one
    // half and rounds to nothing.
    Wide whole = 0;
    if (shift <= 0) {
      whole = scaled << -shift;
    } else if (shift < 120) {
      whole = scaled >> shift;
      const Wide rest = scaled - (whole << shift);
      const Wide half = static_cast<Wide>(1) << (shift - 1);
      // An exact tie goes to the even neighbour. 0.0078125 times 10^6 is 7812.5, and 7812 is even,
      // so the text is "0.007812"; 0.0234375 gives 23437.5, and the odd 23437 moves up to
      // "0.023438".
      if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    }
    // The sign comes from the sign bit, not from a comparison with zero, so negative zero and
    // negatives that round to nothing are written "-0.000000", as printf writes them.
    if (std::signbit(value)) out.push_back('-');
    // Below 2^43, the whole number fits 64 bits: its six decimals, the point, then the rest, two
    // digits a step.
    auto rest = static_cast<uint64_t>(whole);
    auto decimals = static_cast<uint32_t>(rest % 1000000);
    rest /= 1000000;
    // Filled from the end backwards, so no length has to be known first. A whole part below 2^43
    // has at most 13 digits, which with the point and six decimals makes 20 characters.
    char digits[32];
    char* p = digits + sizeof(digits);
    for (int i = 0; i < 3; ++i) {
      const uint32_t pair = decimals % 100;
      decimals /= 100;
      *--p = static_cast<char>('0' + pair % 10);
      *--p = static_cast<char>('0' + pair / 10);
    }
    *--p = '.';
    while (rest >= 100) {
      const auto pair = static_cast<uint32_t>(rest % 100);
      rest /= 100;
      *--p = static_cast<char>('0' + pair % 10);
      *--p = static_cast<char>('0' + pair / 10);
    }
    // One or two digits are left here. A whole part of zero still gets its single "0" before the
    // point, because the last digit is written without a condition.
    if (rest >= 10) {
      *--p = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
    *--p = static_cast<char>('0' + rest);
    out.append(p, digits + sizeof(digits));
    return;
  }
  // The largest double has 309 digits before the point, so with a sign, the point and six decimals
  // it fits this buffer. Text that to_chars cannot write becomes a plain zero.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  if (error != std::errc()) {
    out += "0.000000";
    return;
  }
  out.append(buffer, end);
}

// Writes an angle or a scale with fifteen significant digits from a scientific rendering whose
// digits are then laid out again. 45 is rendered as "4.50000000000000e+01": the exponent 1 puts
// two digits before the point and the text is "45.0000000000000". A value that is not finite is
// written as zero would be.
void AppendAngleNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0;
  // The library's small offset: zero and every negative value move by 5e-15 first.
  if (value <= 1e-14) value += 5e-15;
  // Taken after the offset, so zero and negatives smaller than 5e-15 lose their minus sign.
  const bool negative = value < 0;
  double magnitude = std::fabs(value);
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof(buffer), magnitude, std::chars_format::scientific, 14);
  if (error != std::errc()) {
    out += "0.00000000000000";
    return;
  }
  // d.dddddddddddddde±XX: fifteen significant digits and the exponent.
  std::string digits;
  const char* p = buffer;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  int exponent = 0;
  if (p < end) {
    const char* digits_of_exponent = p + 1;
    // std::from_chars accepts a minus sign but no plus, so the plus of an exponent such as "e+01"
    // has to be stepped over or the exponent would stay 0.
    if (digits_of_exponent < end && *digits_of_exponent == '+') ++digits_of_exponent;
    std::from_chars(digits_of_exponent, end, exponent);
  }
  if (negative) out.push_back('-');
  if (magnitude >= 1) {
    const auto whole_digits = static_cast<size_t>(exponent) + 1;
    // With more whole digits than the fifteen at hand, zeros fill the places and the text ends in
    // the point: 1e20 has 21 whole digits, so six zeros follow the fifteen.
    if (whole_digits >= digits.size()) {
      out += digits;
      out.append(whole_digits - digits.size(), '0');
      out += '.';
    } else {
      out.append(digits, 0, whole_digits);
      out.push_back('.');
      out.append(digits, whole_digits, std::string::npos);
    }
    return;
  }
  // "0.", the leading zeros, then as many digits as make the text sixteen characters long.
  std::string text = "0.";
  text.append(static_cast<size_t>(-exponent - 1), '0');
  text += digits;
  // The digits are cut here, not rounded again. 0.5 gives "0." and fifteen digits, seventeen
  // characters, of which the last is dropped: "0.50000000000000".
  text.resize(16, '0');
  out += text;
}

// --- Notes ---

void P21Notes::Add(std::string_view reason, std::string_view what, uint64_t instance) {
  // Notes with the same reason and detail share one entry and only its count grows. The entry
  // keeps the instance of its first note, so the message points at the earliest example. The
  // search is linear over the distinct notes, not over all that were added.
  for (Entry& entry : entries_) {
    if (entry.reason == reason && entry.what == what) {
      ++entry.count;
      return;
    }
  }
  entries_.push_back({std::string(reason), std::string(what), 1, instance});
}

// Makes one line per distinct note, in the order they first came up, joined by CR LF with none
// after the last. The detail is left out when empty, and the first instance is left out when its
// number is 0, the value callers pass for no instance.
std::string P21Notes::Lines(const P21File& file) const {
  std::string lines;
  for (const Entry& entry : entries_) {
    if (!lines.empty()) lines += "\r\n";
    lines += entry.reason;
    if (!entry.what.empty()) lines += "（" + entry.what + "）";
    lines += ": " + std::to_string(entry.count) + std::string(messages::kRecordCount);
    if (entry.first != 0) lines += "　" + std::string(messages::kP21FirstInstance) + file.Name(entry.first);
  }
  return lines;
}

namespace {

constexpr double kPi = std::numbers::pi;
double Degrees(double radians) { return radians * 180 / kPi; }
// The direction's angle in degrees, in [0, 360).
double AngleOf(double dx, double dy) {
  double a = Degrees(std::atan2(dy, dx));
  return a < 0 ? a + 360 : a;
}

// Changes ASCII letters only and ignores the locale, so bytes of other characters in a name are
// compared as they are.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}
bool StartsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}
bool ContainsName(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (SameName(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// The drawing exchange standard's names of the fixed codes.
constexpr std::string_view kColourNames[] = {
    "black",    "red",   "green",  "blue",       "yellow",    "magenta",  "cyan",      "white",
    "deeppink", "brown", "orange", "lightgreen", "lightblue", "lavender", "lightgray", "darkgray"};
// The position in this table is the code, counted from 1, so entries must not be moved:
// "continuous" is 1 and "dashed dotted" is 10. The table of other spellings below repeats two of
// these codes as numbers and has to agree.
constexpr std::string_view kLinetypeNames[] = {"continuous",
                                               "dashed",
                                               "dashed spaced",
                                               "long dashed dotted",
                                               "long dashed double-dotted",
                                               "long dashed triplicate-dotted",
                                               "dotted",
                                               "chain",
                                               "chain double dash",
                                               "dashed dotted",
                                               "double-dashed dotted",
                                               "dashed double-dotted",
                                               "double-dashed double-dotted",
                                               "dashed triplicate-dotted",
                                               "double-dashed triplicate-dotted"};
// Spellings some writers took from older tables, for the same codes.
constexpr std::pair<std::string_view, int16_t> kLinetypeOtherNames[] = {{"dashd dotted", 10},
                                                                        {"dashed double- dotted", 12}};
// Ordered by code as well: 0.13 is 1 and 2.0 is 9. User widths are numbered from 11.
constexpr double kStandardWidths[] = {0.13, 0.18, 0.25, 0.35, 0.5, 0.7, 1.0, 1.4, 2.0};
constexpr std::string_view kMarkerNames[] = {"asterisk", "circle", "dot", "plus", "square", "triangle", "x"};
// The position counted from 1 is the arrow code in the records. ReadArrow also uses the code of
// "filled box", 5, as a literal number, so the order here is tied to it.
constexpr std::string_view kArrowNames[] = {
    "blanked arrow", "blanked box",  "blanked dot",   "dimension origin",
    "filled box",    "filled arrow", "filled dot",    "integral symbol",
    "open arrow",    "slash",        "unfilled arrow"};
// Items of a layer with this name get layer code 0, and the layer itself gets neither a code nor a
// record; see ReadLayers.
constexpr std::string_view kDummyLayer = "$$SXF_dummy_layer_for_subfigure";

// The code is the table position plus one, so "red", second among the colours, is 2. An unknown
// name gives -1, which callers write into records as it stands. The sixteen colours end at 16,
// which is why user colours can start at 17.
template <size_t N>
int16_t CodeOfName(const std::string_view (&names)[N], std::string_view name) {
  for (size_t k = 0; k < N; ++k) {
    if (SameName(names[k], name)) return static_cast<int16_t>(k + 1);
  }
  return -1;
}

int16_t LinetypeCode(std::string_view name) {
  int16_t code = CodeOfName(kLinetypeNames, name);
  // The other spellings are tried only while no code has been found, so a name of the main table
  // is not overridden. "dashd dotted" gets 10, the code of "dashed dotted".
  for (auto [other, other_code] : kLinetypeOtherNames) {
    if (code < 0 && SameName(other, name)) code = other_code;
  }
  return code;
}

// Width codes: the standard widths 1..9 (matched as the definition tables match them), others 11 up.
int16_t StandardWidthCode(double width) {
  for (size_t k = 0; k < std::size(kStandardWidths); ++k) {
    // The table value is rounded to four decimals and the width must then be exactly equal: 0.13
    // becomes 1300 / 10000 and matches 0.13, while 0.1301 is no standard width. No tolerance is
    // applied to the width itself.
    if (static_cast<double>(static_cast<int64_t>(std::llround(kStandardWidths[k] * 10000))) / 10000 ==
        width) {
      return static_cast<int16_t>(k + 1);
    }
  }
  return -1;
}

struct Point {
  double x = 0;
  double y = 0;
};

// Instances read while a feature is worked out, reused from one feature to the next.
class InstancePool {
 public:
  // Holds one parsed instance for as long as it is needed and hands it back to the pool on
  // destruction, so its buffers serve the next reading. The pool must outlive its leases, and any
  // P21Node or text view taken from the instance must not outlive the lease.
  class Lease {
   public:
    explicit Lease(InstancePool& pool) : pool_(&pool) {
      if (pool.free_.empty()) {
        instance_ = std::make_unique<P21Instance>();
      } else {
        // The instance taken back may still hold what was parsed into it before; Get reads into it
        // before anyone sees it.
        instance_ = std::move(pool.free_.back());
        pool.free_.pop_back();
      }
    }
    ~Lease() {
      // A lease that was moved from has a null pointer and returns nothing, so one instance cannot
      // enter the free list twice.
      if (instance_) pool_->free_.push_back(std::move(instance_));
    }
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    P21Instance& operator*() const { return *instance_; }
    P21Instance* operator->() const { return instance_.get(); }

   private:
    InstancePool* pool_;
    std::unique_ptr<P21Instance> instance_;
  };

 private:
  std::vector<std::unique_ptr<P21Instance>> free_;
};
using Lease = InstancePool::Lease;

// A record's text as the SFC form writes it: every argument quoted, strings as \'text\'.
class RecordText {
 public:
  // Begins a record by discarding the previous one. There is one buffer for the whole mapping, so
  // a record must be finished and emitted before another starts; reading instances in between is
  // fine. Start("layer"), String("A"), Int(1) and Finish give layer_feature(\'A\','1').
  void Start(std::string_view feature) {
    text_.clear();
    text_ += feature;
    text_ += "_feature(";
    first_ = true;
  }
  void Int(int64_t value) {
    Open();
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    text_.append(buffer, error == std::errc() ? end : buffer);
    Close();
  }
  void Length(double value) {
    Open();
    AppendLengthNumber(text_, value);
    Close();
  }
  void Angle(double value) {
    Open();
    AppendAngleNumber(text_, value);
    Close();
  }
  // Does not go through Open and Close because a string has the two-character quote on both sides.
  // The comma rule is the same and has to be kept in step with Open.
  void String(std::string_view bytes) {
    if (!first_) text_ += ',';
    first_ = false;
    text_ += "\\'";
    text_ += bytes;
    text_ += "\\'";
  }
  // '(v1,v2,...)': a list argument, its values added with the List* calls.
  void ListStart() {
    // The list counts as one argument of the record, so Open writes its comma and quote, while the
    // values inside have their own first-value flag. ListInt(3) and ListInt(5) between start and
    // end give '(3,5)', and no values give '()'.
    Open();
    text_ += '(';
    list_first_ = true;
  }
  void ListInt(int64_t value) {
    ListSeparator();
    text_ += std::to_string(value);
  }
  void ListLength(double value) {
    ListSeparator();
    AppendLengthNumber(text_, value);
  }
  void ListAngle(double value) {
    ListSeparator();
    AppendAngleNumber(text_, value);
  }
  void ListEnd() {
    text_ += ')';
    Close();
  }
  // The view points into the record's own buffer and holds until the next Start or added argument.
  std::string_view Finish() {
    text_ += ')';
    return text_;
  }

 private:
  void Open() {
    if (!first_) text_ += ',';
    first_ = false;
    text_ += '\'';
  }
  void Close() { text_ += '\''; }
  void ListSeparator() {
    if (!list_first_) text_ += ',';
    list_first_ = false;
  }
  std::string text_;
  bool first_ = true;
  bool list_first_ = true;
};

// A text as a text record or a dimension's text block holds it.
struct TextBlock {
  // Set by ReadText once it has found a literal it can read. The defaults of the geometry fields
  // below are also what AppendTextBlock writes for a dimension without text: zeros, base point 1
  // and direction 1.
  bool present = false;
  int16_t layer = 0;
  int16_t colour = -1;
  int16_t font = -1;
  std::string str;
  double x = 0, y = 0, height = 0, width = 0, spacing = 0, angle = 0, slant = 0;
  int16_t base_point = 1;
  int16_t direction = 1;
};

// A dimension's or leader's arrow. The code is the position in kArrowNames, -1 for a definition
// that is not recognised and 0 when none was referred to; dx and dy are the placement's direction
// as written, not brought to unit length.
struct Arrow {
  bool present = false;
  int16_t code = 0;
  Point at;
  double scale = 0;
  double dx = 0, dy = 0;
};

struct Extension {
  bool present = false;
  // The measured point is the LINE's own point; start and end are where the trimmed curve cuts
  // that line. The three are independent values in the file.
  Point measured, start, end;
};

// The four leading attributes of most records. Zero means no attribute, which is what members of a
// composite curve carry, and -1 means that a code could not be found.
struct CurveCodes {
  int16_t layer = 0;
  int16_t colour = 0;
  int16_t linetype = 0;
  int16_t width = 0;
};

struct FontMetrics {
  double ascent = 1;
  double descent = 0;
};

// Maps one indexed file in one pass. The code tables, layer list and curve numbers are filled
// while it runs and nothing resets them, so an object serves for a single Run. Most methods read
// instances through Get, build text in the shared record_ and hand it to the sink with Emit.
class Ap202Mapping {
 public:
  Ap202Mapping(P21File& file, SfcRecordSink& sink, P21Notes& notes, bool plain_forms)
      : file_(file), sink_(sink), notes_(notes), plain_forms_(plain_forms) {}

  // The order matters. Tables give the codes curves and texts look up, layers give the codes of
  // the items, containers find the figures and loose composite curves, and ordering them numbers
  // the curves that hatches refer to. Only then are the assemblies and the sheet written. The
  // layer records come last, although their codes were fixed at the start.
  void Run() {
    ReadTables();
    ReadLayers();
    ReadContainers();
    OrderAssemblies();
    for (const Assembly& assembly : assemblies_) {
      if (assembly.figure) {
        EmitFigure(assembly.id);
      } else {
        EmitCompositeCurve(assembly.id);
      }
    }
    EmitSheet();
    for (const LayerRecord& layer : layer_records_) {
      record_.Start("layer");
      record_.String(layer.name);
      record_.Int(layer.shown ? 1 : 0);
      Emit("");
    }
  }

 private:
  // --- Reading instances ---

  Lease Get(uint64_t id, uint64_t referrer) {
    // Every call parses the instance again, into an instance of its own, so several can be held at
    // once. The referrer serves only the message when the instance does not exist; 0 stands for
    // none.
    Lease lease(pool_);
    file_.Read(id, *lease, referrer);
    return lease;
  }

  static std::string NamesOf(const P21Instance& instance) {
    std::string names;
    for (size_t k = 0; k < instance.PartialCount(); ++k) {
      if (!names.empty()) names += ' ';
      names += instance.PartialName(k);
    }
    return names;
  }
  static std::string Describe(P21Node node) {
    if (!node.valid()) return "引数なし";
    switch (node.type()) {
      case Type::kUnset:
        return "$";
      case Type::kDerived:
        return "*";
      case Type::kList:
        return "リスト";
      case Type::kString:
        return "文字列";
      case Type::kInteger:
      case Type::kReal:
        return "数値 " + std::string(node.Text());
      case Type::kEnumeration:
        return "." + std::string(node.Text()) + ".";
      case Type::kTyped:
        return std::string(node.Text()) + "(…)";
      case Type::kReference:
      case Type::kBinary:
        break;
    }
    return "値";
  }

  // Ends the conversion with a message naming the referring instance, the one it points to, what
  // that one is and what was expected. Because it does not return, functions such as FollowAny can
  // end with it and need no value afterwards.
  [[noreturn]] void WrongTarget(uint64_t referrer, uint64_t target, std::string_view expected,
                                const std::string& found) {
    FailWithPath(messages::kP21WrongType, file_.Name(referrer) + " → #" + std::to_string(target) + " が " +
                                              found + "（" + std::string(expected) + " であるべきところ）");
  }
  [[noreturn]] void BadParameter(uint64_t instance, const std::string& what) {
    FailWithPath(messages::kP21BadParameter, file_.Name(instance) + ": " + what);
  }

  // The instance a parameter refers to, which must hold a partial instance named `entity`.
  Lease Follow(P21Node node, std::string_view entity, uint64_t referrer) {
    if (!node.Is(Type::kReference)) {
      BadParameter(referrer, Describe(node) + "（" + std::string(entity) + " への参照であるべきところ）");
    }
    Lease lease = Get(node.Reference(), referrer);
    // The partial instance is looked up by name, so this accepts a simple instance of the entity
    // as well as a complex one that contains it among others. A simple instance of a subtype under
    // another name does not pass.
    if (!lease->Has(entity)) WrongTarget(referrer, node.Reference(), entity, NamesOf(*lease));
    return lease;
  }
  // The same where one of several entities will do; `expected` names them for the message.
  Lease FollowAny(P21Node node, std::initializer_list<std::string_view> entities, std::string_view expected,
                  uint64_t referrer) {
    if (!node.Is(Type::kReference)) {
      BadParameter(referrer, Describe(node) + "（" + std::string(expected) + " への参照であるべきところ）");
    }
    Lease lease = Get(node.Reference(), referrer);
    for (std::string_view entity : entities) {
      if (lease->Has(entity)) return lease;
    }
    WrongTarget(referrer, node.Reference(), expected, NamesOf(*lease));
  }

  double Number(P21Node node, uint64_t instance) {
    if (!node.IsNumber()) BadParameter(instance, Describe(node) + "（数値であるべきところ）");
    double value = node.Number();
    // A value outside the range of a double fails here, so the geometry worked out from parameters
    // starts from finite numbers.
    if (!std::isfinite(value))
      BadParameter(instance, "数値 " + std::string(node.Text()) + " が扱える範囲を超えています");
    return value;
  }
  // A number, or the value of a typed number (POSITIVE_LENGTH_MEASURE(0.13), PARAMETER_VALUE(t)).
  double Measure(P21Node node, uint64_t instance) {
    // One level of typing is opened; a typed value inside a typed value is then refused by Number.
    if (node.Is(Type::kTyped)) return Number(node[0], instance);
    return Number(node, instance);
  }
  std::string String(P21Node node, uint64_t instance) {
    if (node.Is(Type::kTyped)) node = node[0];  // IDENTIFIER('...'), LABEL('...')
    if (node.Is(Type::kUnset)) return {};
    if (!node.Is(Type::kString)) BadParameter(instance, Describe(node) + "（文字列であるべきところ）");
    std::string out;
    // The flag is raised here and not lowered, since a text may be read for comparison only, as
    // names of colours and markers are. RecordString lowers it before it reads, so that an earlier
    // call's flag is not counted against its own instance.
    if (!decoder_.Append(node.Text(), out)) unmappable_ = true;
    return out;
  }
  // A string parameter decoded for the record: characters code page 932 lacks are noted once for the
  // instance.
  std::string RecordString(P21Node node, uint64_t instance) {
    unmappable_ = false;
    std::string text = String(node, instance);
    if (unmappable_) notes_.Add(messages::kP21UnmappableCharacters, "", instance);
    return text;
  }
  P21Node List(P21Node node, uint64_t instance) {
    if (!node.Is(Type::kList)) BadParameter(instance, Describe(node) + "（リストであるべきところ）");
    return node;
  }

  // "#n=CARTESIAN_POINT(' ',(x,y));" as the standard's library writes it, read where its bytes stand;
  // false for any other form, which the parser then reads.
  static bool ReadPlainPoint(std::string_view bytes, Point& point) {
    constexpr std::string_view kHead = "=CARTESIAN_POINT(' ',(";
    size_t head = bytes.find('=');
    // The form is matched literally, with the single-space name and no other blanks. A point
    // written with an empty name or in lower case is no error; it just takes the way through the
    // parser.
    if (head == std::string_view::npos || bytes.substr(head, kHead.size()) != kHead) return false;
    const char* p = bytes.data() + head + kHead.size();
    const char* end = bytes.data() + bytes.size();
    auto number = [&](double& value, char after) {
      if (p < end && *p == '+') return false;
      // Most coordinates are plain decimals, read in one pass; the others as the library reads them.
      if (const char* next = ReadPlainNumber(p, end, value);
          next != nullptr && next < end && *next == after && std::find(p, next, '.') != next) {
        p = next + 1;
        return true;
      }
      auto [next, error] = std::from_chars(p, end, value);
      if (error != std::errc() || next >= end || *next != after || !std::isfinite(value)) return false;
      // A number as Part 21 writes it: digits, a point, digits (from_chars also takes "1e5" and "inf").
      for (const char* c = p; c < next; ++c) {
        if (!(IsAsciiDigit(*c) || *c == '.' || *c == '-' || *c == 'E' || *c == 'e' || *c == '+'))
          return false;
      }
      // A number without a point, such as the integer 5, is left to the parser.
      if (std::find(p, next, '.') == next) return false;
      p = next + 1;
      return true;
    };
    // The second number must be followed by the closing parenthesis and then exactly ");", so a
    // point with three coordinates is refused here. #5=CARTESIAN_POINT(' ',(1.5,2.0)); gives 1.5
    // and 2.0. When this is false the point may already hold an x, which the caller throws away.
    return number(point.x, ',') && number(point.y, ')') &&
           std::string_view(p, static_cast<size_t>(end - p)) == ");";
  }
  static bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

  Point ReadPoint(P21Node node, uint64_t referrer) {
    if (node.Is(Type::kReference)) {
      Point point;
      // This shortcut is taken whatever plain_forms_ says. A form it does not know falls through
      // to the parser, which also reports a reference to something that is no point.
      if (ReadPlainPoint(file_.Bytes(node.Reference(), referrer), point)) return point;
    }
    Lease point = Follow(node, "CARTESIAN_POINT", referrer);
    P21Node coordinates = List(point->Partial("CARTESIAN_POINT")[1], point->id());
    if (coordinates.Count() < 2) BadParameter(point->id(), "座標が二つありません");
    // Coordinates after the second are ignored, so a point with three of them is taken by its x
    // and y.
    return {Number(coordinates[0], point->id()), Number(coordinates[1], point->id())};
  }
  // A DIRECTION's ratios; $ gives (1, 0).
  Point ReadDirection(P21Node node, uint64_t referrer) {
    if (node.Is(Type::kUnset)) return {1, 0};
    Lease direction = Follow(node, "DIRECTION", referrer);
    P21Node ratios = List(direction->Partial("DIRECTION")[1], direction->id());
    if (ratios.Count() < 2) BadParameter(direction->id(), "方向の比が二つありません");
    // The ratios come back as written. Callers that need a unit vector divide by the length
    // themselves, and those that need an angle do not have to.
    return {Number(ratios[0], direction->id()), Number(ratios[1], direction->id())};
  }
  struct Placement {
    Point location;
    Point direction{1, 0};
  };
  Placement ReadPlacement(P21Node node, uint64_t referrer) {
    Lease axis = Follow(node, "AXIS2_PLACEMENT_2D", referrer);
    P21Node params = axis->Partial("AXIS2_PLACEMENT_2D");
    // Parameter 0 is the placement's name. A direction given as $ becomes (1, 0), an unturned
    // placement.
    return {ReadPoint(params[1], axis->id()), ReadDirection(params[2], axis->id())};
  }

  // --- The styled parts of an occurrence: its name, its style and its item ---

  struct Styled {
    // The name is a view and the nodes point into the occurrence, so this must not be kept after
    // the occurrence's lease ends.
    std::string_view name;
    P21Node styles;
    P21Node item;
  };
  static Styled StyledOf(const P21Instance& occurrence) {
    // A complex instance splits the attributes over its parts: the name is in REPRESENTATION_ITEM,
    // the styles and the item in STYLED_ITEM. A simple one lists the inherited attributes in one
    // go: name, styles, item.
    if (occurrence.complex()) {
      P21Node styled = occurrence.Partial("STYLED_ITEM");
      return {occurrence.Partial("REPRESENTATION_ITEM")[0].Text(), styled[0], styled[1]};
    }
    P21Node params = occurrence.First();
    return {params[0].Text(), params[1], params[2]};
  }
  // The first style of the occurrence's first presentation style assignment; an invalid lease when it
  // has none that is an instance (NULL_STYLE and the like are written in place).
  std::optional<Lease> StyleOf(const P21Instance& occurrence) {
    Styled styled = StyledOf(occurrence);
    P21Node styles = List(styled.styles, occurrence.id());
    if (styles.Count() == 0) return std::nullopt;
    Lease assignment =
        FollowAny(styles[0], {"PRESENTATION_STYLE_ASSIGNMENT", "PRESENTATION_STYLE_BY_CONTEXT"},
                  "PRESENTATION_STYLE_ASSIGNMENT", occurrence.id());
    P21Node list = List(assignment->First()[0], assignment->id());
    if (list.Count() == 0 || !list[0].Is(Type::kReference)) return std::nullopt;
    // The style has a lease of its own and stays valid after the assignment's lease ends with this
    // function.
    return Get(list[0].Reference(), assignment->id());
  }

  int16_t ColourCode(P21Node node) { return TableCode(node, colour_codes_); }
  int16_t LinetypeCode(P21Node node) { return TableCode(node, linetype_codes_); }
  int16_t WidthCode(P21Node node, uint64_t instance) {
    // Widths come in two forms. A value written in place is compared with the standard widths:
    // 0.25 gives 3, while 0.3 gives -1 and a note. A reference is looked up among the width
    // instances ReadTables met, user widths included.
    if (node.IsTyped("POSITIVE_LENGTH_MEASURE") || node.IsNumber()) {
      // A width given by its value: a standard width has its code; another has none to point at.
      int16_t code = StandardWidthCode(Measure(node, instance));
      if (code < 0) notes_.Add(messages::kP21UnknownName, "線幅の値", instance);
      return code;
    }
    return TableCode(node, width_codes_);
  }
  // An attribute not given ($) is code 0, as the SFC form writes no attribute; a reference to anything
  // but a definition of the table is -1.
  static int16_t TableCode(P21Node node, const std::unordered_map<uint64_t, int16_t>& codes) {
    if (node.Is(Type::kUnset)) return 0;
    if (!node.Is(Type::kReference)) return -1;
    auto it = codes.find(node.Reference());
    return it == codes.end() ? -1 : it->second;
  }

  // Finds the layer by binary search in layer_of_item_, which ReadLayers sorted by item. Stepping
  // back from the upper bound takes the last entry of equal items: with (7,1), (7,3), (9,2) item 7
  // is in layer 3. An item in no layer gets 0 and a note.
  int16_t LayerOf(uint64_t occurrence) {
    auto it =
        std::upper_bound(layer_of_item_.begin(), layer_of_item_.end(), occurrence,
                         [](uint64_t id, const std::pair<uint64_t, int16_t>& e) { return id < e.first; });
    if (it != layer_of_item_.begin() && (it - 1)->first == occurrence) return (it - 1)->second;
    notes_.Add(messages::kP21ItemInNoLayer, "", occurrence);
    return 0;
  }
  // Needs invisible_ sorted, which ReadLayers does. The list mixes layers and occurrences, so both
  // kinds of number can be asked for.
  bool Invisible(uint64_t id) const { return std::binary_search(invisible_.begin(), invisible_.end(), id); }

  // The colour, linetype and width of a curve occurrence's CURVE_STYLE.
  CurveCodes CurveStyleCodes(const P21Instance& occurrence) {
    CurveCodes codes;
    // An occurrence without a style keeps -1 for all three. The layer stays 0 here; the callers
    // that write one fill it in from LayerOf.
    codes.colour = codes.linetype = codes.width = -1;
    std::optional<Lease> style = StyleOf(occurrence);
    if (!style) return codes;
    P21Node params = (*style)->Partial("CURVE_STYLE");
    // A style of another entity ends the conversion, unlike a missing style, which only leaves the
    // codes at -1.
    if (!params.valid()) WrongTarget(occurrence.id(), (*style)->id(), "CURVE_STYLE", NamesOf(**style));
    codes.linetype = LinetypeCode(params[1]);
    codes.width = WidthCode(params[2], (*style)->id());
    codes.colour = ColourCode(params[3]);
    return codes;
  }

  // The sink gets a view of the shared buffer, which the next Start overwrites. The version is
  // empty for most records; the clothoid, the curve dimension and the drawing attributes pass one.
  void Emit(std::string_view version) { sink_.Take(version, record_.Finish()); }
  void StartWithCodes(std::string_view feature, const CurveCodes& codes) {
    record_.Start(feature);
    record_.Int(codes.layer);
    record_.Int(codes.colour);
    record_.Int(codes.linetype);
    record_.Int(codes.width);
  }
  // The conversion goes on without the item. Notes with the same text are counted together, so one
  // unusual entity used many times gives one line.
  void LeftOut(const P21Instance& instance, const std::string& what) {
    notes_.Add(messages::kP21LeftOutUnknownItem, what, instance.id());
  }

  // --- Definition tables ---

  void ReadTables() {
    // Every table instance in file order, whatever its kind.
    std::vector<std::pair<uint64_t, uint64_t>> tables;  // (line of the file order, id)
    for (P21Kind kind : {P21Kind::kPreDefinedColour, P21Kind::kColourRgb, P21Kind::kPreDefinedCurveFont,
                         P21Kind::kCurveStyleFont, P21Kind::kWidth, P21Kind::kTextFont}) {
      for (uint64_t id : file_.InFileOrder(kind)) tables.emplace_back(file_.OffsetOf(id), id);
    }
    // The index lists instances by kind, but the records have to follow the order of declaration
    // across kinds. Pairs of offset and number sort into exactly that order.
    std::sort(tables.begin(), tables.end());
    // User colours and linetypes count up from 17, user widths from 11 and text fonts from 1, each
    // in order of declaration, so the second user colour is 18. Codes must be handed out while
    // walking in file order.
    int16_t user_colours = 0, user_linetypes = 0, user_widths = 0, text_fonts = 0;
    std::unordered_map<int16_t, bool> declared_colours, declared_linetypes, declared_widths;
    std::vector<std::pair<std::string, int16_t>> font_names;
    for (auto [offset, id] : tables) {
      Lease table = Get(id, 0);
      switch (file_.KindOf(id)) {
        case P21Kind::kPreDefinedColour:
        case P21Kind::kColourRgb: {
          P21Node params = table->First();
          std::string name = String(params[0], id);
          bool pre_defined = file_.KindOf(id) == P21Kind::kPreDefinedColour;
          // A colour given by its values but named with this prefix is treated as the fixed
          // colour: "$$SXF_red" becomes "red", gets code 2 and is written as a pre-defined colour,
          // and its red, green and blue values are not read.
          if (!pre_defined && StartsWithName(name, "$$SXF_")) {
            pre_defined = true;
            name = name.substr(6);
          }
          if (pre_defined) {
            DeclarePreDefined("pre_defined_colour", "色 ", name, CodeOfName(kColourNames, name), id,
                              colour_codes_, declared_colours);
          } else {
            colour_codes_[id] = static_cast<int16_t>(17 + user_colours++);
            record_.Start("user_defined_colour");
            for (size_t k = 1; k <= 3; ++k) {
              double v = Number(params[k], id);
              // Turns a component from 0 to 1 into 0 to 255, rounding halves up: 0.5 gives 127.5 +
              // 0.5, so 128, and 1 gives 255.
              record_.Int(static_cast<int64_t>(std::trunc(v * 255 + 0.5)));
            }
            Emit("");
          }
          break;
        }
        case P21Kind::kPreDefinedCurveFont: {
          std::string name = String(table->First()[0], id);
          // The qualified name is needed because the member LinetypeCode, which takes a node,
          // hides the function of the same name that takes a text.
          DeclarePreDefined("pre_defined_font", "線種 ", name, ::tavlo::LinetypeCode(name), id,
                            linetype_codes_, declared_linetypes);
          break;
        }
        case P21Kind::kCurveStyleFont: {
          P21Node params = table->First();
          std::string name = String(params[0], id);
          P21Node patterns = List(params[1], id);
          linetype_codes_[id] = static_cast<int16_t>(17 + user_linetypes++);
          record_.Start("user_defined_font");
          record_.String(name);
          // Each pattern contributes two lengths to the list that follows, so the count is twice
          // the number of patterns.
          record_.Int(static_cast<int64_t>(2 * patterns.Count()));
          record_.ListStart();
          for (size_t k = 0; k < patterns.Count(); ++k) {
            P21Node pattern_params;
            // Keeps a referenced pattern leased while pattern_params points into it; a lease local
            // to the branch below would end too early.
            std::optional<Lease> pattern;
            if (patterns[k].Is(Type::kReference)) {
              pattern.emplace(Follow(patterns[k], "CURVE_STYLE_FONT_PATTERN", id));
              pattern_params = (*pattern)->First();
            } else if (patterns[k].IsTyped("CURVE_STYLE_FONT_PATTERN")) {
              pattern_params = patterns[k];
            } else {
              BadParameter(id, Describe(patterns[k]) + "（CURVE_STYLE_FONT_PATTERN であるべきところ）");
            }
            uint64_t where = pattern ? (*pattern)->id() : id;
            record_.ListLength(Measure(pattern_params[0], where));
            record_.ListLength(Measure(pattern_params[1], where));
          }
          record_.ListEnd();
          Emit("");
          break;
        }
        case P21Kind::kWidth: {
          double width = Measure(table->First()[0], id);
          int16_t code = StandardWidthCode(width);
          if (code < 0) {
            // A user width seen before is found by its exact value and shares that code, so equal
            // widths do not become separate table entries.
            for (const auto& [value, user_code] : user_width_values_) {
              if (value == width) code = user_code;
            }
          }
          if (code < 0) {
            // The first 0.3, say, gets 11 and a record. A second instance of 0.3 finds 11 above,
            // is already declared, and only adds its number to width_codes_. Standard widths
            // repeat in the same way, without a second record.
            code = static_cast<int16_t>(11 + user_widths++);
            user_width_values_.emplace_back(width, code);
          } else if (declared_widths[code]) {
            width_codes_[id] = code;
            break;
          }
          width_codes_[id] = code;
          declared_widths[code] = true;
          record_.Start("width");
          record_.Length(width);
          Emit("");
          break;
        }
        case P21Kind::kTextFont: {
          std::string name = String(table->First()[0], id);
          int16_t code = -1;
          // Fonts are told apart by their exact name, upper and lower case included. Instances
          // that repeat a name share its code and its one record, while the heights are kept per
          // instance, since texts refer to the instance.
          for (const auto& [known, known_code] : font_names) {
            if (known == name) code = known_code;
          }
          if (code < 0) {
            code = static_cast<int16_t>(++text_fonts);
            font_names.emplace_back(name, code);
            record_.Start("text_font");
            record_.String(name);
            Emit("");
          }
          text_font_codes_[id] = code;
          font_metrics_[id] = MetricsOfFontName(name, id);
          break;
        }
        default:
          break;
      }
    }
  }

  // A pre-defined colour or linetype: its code by its name, one record for all instances of one name.
  void DeclarePreDefined(std::string_view feature, std::string_view what, const std::string& name,
                         int16_t code, uint64_t id, std::unordered_map<uint64_t, int16_t>& codes,
                         std::unordered_map<int16_t, bool>& declared) {
    // The code is stored even when it is -1, so a curve using an unknown name gets -1 through the
    // same lookup. An unknown name gets a note but no record.
    codes[id] = code;
    if (code < 0) {
      notes_.Add(messages::kP21UnknownName, std::string(what) + name, id);
      return;
    }
    // Checked by code, not by spelling: after "dashed dotted" a second instance named "dashd
    // dotted" has the same code 10 and writes no further record.
    if (declared[code]) return;
    declared[code] = true;
    record_.Start(feature);
    record_.String(name);
    Emit("");
  }

  // A font named "<anything>-<ascent>-<descent>" gives the heights that place its texts.
  FontMetrics MetricsOfFontName(const std::string& name, uint64_t id) {
    // Starts from ascent 1 and descent 0, which a name without two hyphens keeps without a note.
    // "A-0.8-0.2" gives 0.8 and 0.2, read from the last two hyphens backwards, so hyphens earlier
    // in the name do no harm.
    FontMetrics metrics;
    size_t last = name.rfind('-');
    if (last == std::string::npos || last == 0) return metrics;
    size_t before = name.rfind('-', last - 1);
    if (before == std::string::npos) return metrics;
    metrics.ascent = std::atof(name.substr(before + 1, last - before - 1).c_str());
    metrics.descent = std::atof(name.substr(last + 1).c_str());
    // ReadText divides by the sum of the two heights, so a sum of zero must not get through. That
    // also covers names whose last parts are words, which std::atof reads as 0.
    if (!std::isfinite(metrics.ascent + metrics.descent) || metrics.ascent + metrics.descent == 0) {
      notes_.Add(messages::kP21FontWithoutHeight, "", id);
      return {};
    }
    return metrics;
  }

  // --- Layers and visibility ---

  struct LayerRecord {
    std::string name;
    bool shown = true;
  };

  void ReadLayers() {
    for (uint64_t id : file_.InFileOrder(P21Kind::kInvisibility)) {
      Lease invisibility = Get(id, 0);
      P21Node items = List(invisibility->First()[0], id);
      for (size_t k = 0; k < items.Count(); ++k) invisible_.push_back(items[k].Reference());
    }
    // Sorted for the binary search in Invisible, which the loop over the layers below already
    // uses.
    std::sort(invisible_.begin(), invisible_.end());
    // The layers in the order of their usages; a file without usages lists its assignments.
    std::vector<std::pair<uint64_t, uint64_t>> assignments;  // (assignment, referrer)
    for (uint64_t id : file_.InFileOrder(P21Kind::kLayerUsage)) {
      Lease usage = Get(id, 0);
      P21Node target = usage->First()[0];
      if (!target.Is(Type::kReference))
        BadParameter(id, Describe(target) + "（レイヤーへの参照であるべきところ）");
      assignments.emplace_back(target.Reference(), id);
    }
    // Without usages there is no referring instance, so the assignments are taken in file order
    // with referrer 0.
    if (assignments.empty()) {
      for (uint64_t id : file_.InFileOrder(P21Kind::kLayerAssignment)) assignments.emplace_back(id, 0);
    }
    int16_t code = 0;
    for (auto [id, referrer] : assignments) {
      Lease assignment = Get(id, referrer);
      P21Node params = assignment->Partial("PRESENTATION_LAYER_ASSIGNMENT");
      if (!params.valid()) WrongTarget(referrer, id, "PRESENTATION_LAYER_ASSIGNMENT", NamesOf(*assignment));
      std::string name = RecordString(params[0], id);
      int16_t layer = 0;
      // The dummy layer uses up no code. With layers A, dummy and B, A is 1 and B is 2, and the
      // items of the dummy are entered with 0, so LayerOf finds them and adds no note.
      if (name != kDummyLayer) {
        layer = ++code;
        // Records are collected in the order of their codes, so the k-th record from 0 belongs to
        // code k + 1. Run writes them in this order after everything else.
        layer_records_.push_back({name, !Invisible(id)});
      }
      P21Node items = List(params[2], id);
      for (size_t k = 0; k < items.Count(); ++k) {
        if (items[k].Is(Type::kReference)) layer_of_item_.emplace_back(items[k].Reference(), layer);
      }
    }
    // An item listed twice is in the later layer.
    std::stable_sort(layer_of_item_.begin(), layer_of_item_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // --- Assemblies and their order ---

  struct Assembly {
    uint64_t id = 0;
    bool figure = false;
  };

  void ReadContainers() {
    for (uint64_t id : file_.InFileOrder(P21Kind::kSymbolRepresentationMap)) {
      Lease map = Get(id, 0);
      P21Node representation = map->First()[1];
      // A map that refers to no representation is passed over here; a placement that uses it fails
      // in PlacedFigure, where the referring instance can be named.
      if (representation.Is(Type::kReference)) figure_of_map_[id] = representation.Reference();
    }
    // What the figures and the sheet list: a composite curve whose occurrence they list is drawn there
    // as one curve, not an assembly of its own.
    std::vector<uint64_t> listed;
    auto collect = [&](uint64_t id, std::string_view entity) {
      Lease container = Get(id, 0);
      P21Node items = List(container->Partial(entity)[1], id);
      for (size_t k = 0; k < items.Count(); ++k) listed.push_back(items[k].Reference());
    };
    for (uint64_t id : file_.InFileOrder(P21Kind::kSubfigureRepresentation)) {
      collect(id, "DRAUGHTING_SUBFIGURE_REPRESENTATION");
    }
    for (uint64_t id : file_.InFileOrder(P21Kind::kSheetRevision)) collect(id, "DRAWING_SHEET_REVISION");
    std::sort(listed.begin(), listed.end());
    for (uint64_t id : file_.InFileOrder(P21Kind::kCompositeCurve)) {
      uint64_t occurrence = OccurrenceOfCompositeCurve(id);
      // EmitItem draws such a curve as a spline when it reaches the occurrence. Writing it as an
      // assembly too would draw it twice and shift the numbers of the later composite curves.
      if (occurrence != 0 && std::binary_search(listed.begin(), listed.end(), occurrence)) continue;
      file_assemblies_.push_back({id, false});
    }
    for (uint64_t id : file_.InFileOrder(P21Kind::kSubfigureRepresentation))
      file_assemblies_.push_back({id, true});
    // Curves and figures were added as two groups, so they are merged by their place in the file.
    // Instance numbers need not rise with the position, hence the offsets.
    std::stable_sort(
        file_assemblies_.begin(), file_assemblies_.end(),
        [this](const Assembly& a, const Assembly& b) { return file_.OffsetOf(a.id) < file_.OffsetOf(b.id); });
  }

  uint64_t OccurrenceOfCompositeCurve(uint64_t curve) const {
    // The pairs are sorted by curve, so the first match is found by binary search. 0 means that no
    // occurrence styles the curve, which is allowed, since curves used only as boundaries may have
    // none.
    const auto& pairs = file_.CompositeCurveOccurrences();
    auto it =
        std::lower_bound(pairs.begin(), pairs.end(), curve,
                         [](const std::pair<uint64_t, uint64_t>& p, uint64_t id) { return p.first < id; });
    return it != pairs.end() && it->first == curve ? it->second : 0;
  }

  // The figure a subfigure occurrence places: its MAPPED_ITEM's map and the representation it maps.
  uint64_t PlacedFigure(const P21Instance& occurrence, uint64_t& target_out, std::optional<Lease>& item_out) {
    // Follows occurrence, mapped item, map and representation, and checks each step, so the number
    // returned is known to be a subfigure. The mapped item is handed out too, still leased,
    // because EmitPlacement reads the placement from it.
    Styled styled = StyledOf(occurrence);
    Lease item = Follow(styled.item, "MAPPED_ITEM", occurrence.id());
    P21Node mapped = item->Partial("MAPPED_ITEM");
    // A simple MAPPED_ITEM writes its name first.
    size_t first = item->complex() ? 0 : 1;
    P21Node source = mapped[first];
    if (!source.Is(Type::kReference))
      BadParameter(item->id(), Describe(source) + "（SYMBOL_REPRESENTATION_MAP への参照であるべきところ）");
    auto it = figure_of_map_.find(source.Reference());
    if (it == figure_of_map_.end()) {
      Lease map = Get(source.Reference(), item->id());
      WrongTarget(item->id(), source.Reference(), "SYMBOL_REPRESENTATION_MAP", NamesOf(*map));
    }
    if (file_.KindOf(it->second) != P21Kind::kSubfigureRepresentation) {
      Lease figure = Get(it->second, source.Reference());
      WrongTarget(source.Reference(), it->second, "DRAUGHTING_SUBFIGURE_REPRESENTATION", NamesOf(*figure));
    }
    target_out = mapped[first + 1].Reference();
    if (!mapped[first + 1].Is(Type::kReference))
      BadParameter(item->id(), Describe(mapped[first + 1]) + "（SYMBOL_TARGET への参照であるべきところ）");
    // The nodes taken from the item stay good after the move, since they point to the instance on
    // the heap and not to the lease.
    item_out.emplace(std::move(item));
    return it->second;
  }

  // The composite curves a hatch is bounded by, in its order.
  std::vector<uint64_t> Boundaries(const P21Instance& occurrence) {
    Styled styled = StyledOf(occurrence);
    Lease area = Follow(styled.item, "ANNOTATION_FILL_AREA", occurrence.id());
    P21Node boundaries = List(area->Partial("ANNOTATION_FILL_AREA")[1], area->id());
    std::vector<uint64_t> curves;
    for (size_t k = 0; k < boundaries.Count(); ++k) {
      P21Node boundary = boundaries[k];
      if (!boundary.Is(Type::kReference))
        BadParameter(area->id(), Describe(boundary) + "（COMPOSITE_CURVE への参照であるべきところ）");
      curves.push_back(boundary.Reference());
    }
    // AppendBoundaries takes the first curve without asking, so an empty list has to fail here.
    if (curves.empty()) BadParameter(area->id(), "境界がありません");
    return curves;
  }

  // File order, but a figure or composite curve that an assembly needs (a placed figure, a hatch's
  // boundary) goes before it, inner figures first; writers of the standard's library never need this.
  void OrderAssemblies() {
    // A depth-first walk over positions in file_assemblies_. First each figure's needs are
    // collected from its placements and hatches; composite curves need nothing themselves. Then
    // every assembly is placed after what it needs. With figure A before figure B in the file and
    // B placed in A, the result is B, A.
    std::unordered_map<uint64_t, size_t> position;
    for (size_t k = 0; k < file_assemblies_.size(); ++k) position[file_assemblies_[k].id] = k;
    std::vector<std::vector<size_t>> needs(file_assemblies_.size());
    for (size_t k = 0; k < file_assemblies_.size(); ++k) {
      if (!file_assemblies_[k].figure) continue;
      uint64_t id = file_assemblies_[k].id;
      Lease figure = Get(id, 0);
      P21Node items = List(figure->Partial("DRAUGHTING_SUBFIGURE_REPRESENTATION")[1], id);
      for (size_t i = 0; i < items.Count(); ++i) {
        uint64_t item = items[i].Reference();
        P21Kind kind = file_.KindOf(item);
        std::vector<uint64_t> needed;
        if (kind == P21Kind::kSubfigureOccurrence) {
          Lease occurrence = Get(item, id);
          uint64_t target = 0;
          std::optional<Lease> mapped;
          needed.push_back(PlacedFigure(*occurrence, target, mapped));
        } else if (kind == P21Kind::kFillAreaOccurrence) {
          Lease occurrence = Get(item, id);
          needed = Boundaries(*occurrence);
        }
        for (uint64_t n : needed) {
          auto it = position.find(n);
          // A needed instance that is no assembly is skipped. A hatch bounded by such a curve is
          // reported later, when AppendBoundaries finds no code for it.
          if (it != position.end()) needs[k].push_back(it->second);
        }
      }
    }
    // 0 not yet, 1 on the way, 2 placed.
    std::vector<int> state(file_assemblies_.size(), 0);
    std::vector<size_t> path;
    std::function<void(size_t)> place = [&](size_t k) {
      if (state[k] == 2) return;
      // Meeting an assembly that is still on the path means that it contains itself. If 10 places
      // 20 and 20 places 10, the path is 10, 20 and the message reads "#10 → #20 → #10".
      if (state[k] == 1) {
        std::string chain;
        auto from = std::find(path.begin(), path.end(), k);
        for (auto it = from; it != path.end(); ++it)
          chain += "#" + std::to_string(file_assemblies_[*it].id) + " → ";
        chain += "#" + std::to_string(file_assemblies_[k].id);
        FailWithPath(messages::kP21ReferenceCycle, chain);
      }
      state[k] = 1;
      path.push_back(k);
      for (size_t n : needs[k]) place(n);
      path.pop_back();
      state[k] = 2;
      assemblies_.push_back(file_assemblies_[k]);
    };
    // Starting the walk in file order leaves assemblies without needs exactly where the file has
    // them.
    for (size_t k = 0; k < file_assemblies_.size(); ++k) place(k);
    int64_t code = 0;
    for (const Assembly& assembly : assemblies_) {
      // Curves are numbered after the ordering, from 1, because the code of a curve is its place
      // among the composite curve records as they are written. Figures do not count.
      if (!assembly.figure) curve_codes_[assembly.id] = ++code;
    }
  }

  // --- Assemblies ---

  void EmitCompositeCurve(uint64_t id) {
    // The members' records come first and composite_curve_org closes them, so the order of
    // emission tells which members belong to it. Members of a kind without a record are noted and
    // the curve is still closed.
    Lease curve = Get(id, 0);
    P21Node segments = List(curve->Partial("COMPOSITE_CURVE")[1], id);
    for (size_t k = 0; k < segments.Count(); ++k) {
      Lease segment = Follow(segments[k], "COMPOSITE_CURVE_SEGMENT", id);
      P21Node parent = segment->Partial("COMPOSITE_CURVE_SEGMENT")[2];
      if (!parent.Is(Type::kReference))
        BadParameter(segment->id(), Describe(parent) + "（曲線への参照であるべきところ）");
      Lease member = Get(parent.Reference(), segment->id());
      // Members carry no attributes of their own: the composite curve's record gives them.
      if (!CurveRecord(*member, CurveCodes{}))
        LeftOut(*member, "COMPOSITE_CURVE_SEGMENT の " + NamesOf(*member));
    }
    CurveCodes codes;
    // A curve without an occurrence has no style: its three codes stay -1 and it counts as shown.
    codes.colour = codes.linetype = codes.width = -1;
    bool shown = true;
    if (uint64_t occurrence_id = OccurrenceOfCompositeCurve(id); occurrence_id != 0) {
      Lease occurrence = Get(occurrence_id, id);
      codes = CurveStyleCodes(*occurrence);
      shown = !Invisible(occurrence_id);
    }
    record_.Start("composite_curve_org");
    record_.Int(codes.colour);
    record_.Int(codes.linetype);
    record_.Int(codes.width);
    record_.Int(shown ? 1 : 0);
    Emit("");
  }

  // Splits a figure name into the bare name and its type: "$$SXF_G_base" gives "base" and 3. The
  // prefixes are compared with case. The bare name is a view into the argument, which the caller
  // has to keep alive.
  static std::pair<std::string_view, int16_t> FigureNameAndFlag(std::string_view name) {
    constexpr std::pair<std::string_view, int16_t> kPrefixes[] = {
        {"$$SXF_FM_", 1}, {"$$SXF_FG_", 2}, {"$$SXF_G_", 3}, {"$$SXF_P_", 4}};
    for (auto [prefix, flag] : kPrefixes) {
      if (name.substr(0, prefix.size()) == prefix) return {name.substr(prefix.size()), flag};
    }
    // A figure of another writer without the standard's prefix: a figure part.
    return {name, 4};
  }

  // Writes the content of the figure and then the sfig_org record that closes it and names it. The
  // name is read after the items, but nothing of the record may be started before them, since each
  // item uses the shared buffer.
  void EmitFigure(uint64_t id) {
    Lease figure = Get(id, 0);
    P21Node params = figure->Partial("DRAUGHTING_SUBFIGURE_REPRESENTATION");
    P21Node items = List(params[1], id);
    for (size_t k = 0; k < items.Count(); ++k) EmitItem(items[k], id);
    std::string name = RecordString(params[0], id);
    auto [bare, flag] = FigureNameAndFlag(name);
    record_.Start("sfig_org");
    record_.String(bare);
    record_.Int(flag);
    Emit("");
  }

  // One item of a figure or of the sheet.
  void EmitItem(P21Node node, uint64_t container) {
    if (!node.Is(Type::kReference))
      BadParameter(container, Describe(node) + "（要素への参照であるべきところ）");
    uint64_t id = node.Reference();
    P21Kind kind = file_.KindOf(id);
    switch (kind) {
      case P21Kind::kCurveOccurrence:
      case P21Kind::kTextOccurrence:
      case P21Kind::kSymbolOccurrence:
      case P21Kind::kFillAreaOccurrence:
      case P21Kind::kSubfigureOccurrence: {
        // The quick reading comes before the parser. When it gives up it has written and noted
        // nothing, so the full reading below starts afresh.
        if (kind == P21Kind::kCurveOccurrence && plain_forms_ && EmitPlainCurveOccurrence(id, container))
          return;
        Lease occurrence = Get(id, container);
        EmitOccurrence(*occurrence, kind);
        return;
      }
      case P21Kind::kCallout: {
        Lease callout = Get(id, container);
        EmitCallout(*callout);
        return;
      }
      case P21Kind::kStructuredCallout:
        // It holds only the dimension's text, which the dimension's own callout lists again.
        return;
      case P21Kind::kStyledItem: {
        // A callout placed on the sheet, in a wrapper that styles nothing.
        Lease wrapper = Get(id, container);
        // A simple STYLED_ITEM lists name, styles and item, so the wrapped element is the third
        // parameter.
        P21Node item = wrapper->First()[2];
        if (!item.Is(Type::kReference)) BadParameter(id, Describe(item) + "（要素への参照であるべきところ）");
        P21Kind inner = file_.KindOf(item.Reference());
        if (inner == P21Kind::kCallout) {
          Lease callout = Get(item.Reference(), id);
          EmitCallout(*callout);
        } else if (inner == P21Kind::kStructuredCallout) {
          return;
        } else {
          // Anything else in the wrapper is treated as if the list held it directly, with the
          // wrapper as its container in messages.
          EmitItem(item, id);
        }
        return;
      }
      case P21Kind::kCount: {
        Lease missing = Get(id, container);  // fails, naming the container
        return;
      }
      default: {
        // Instances of no kind that is drawn end here. They have to be parsed to tell the two
        // expected closing entries from something to be reported.
        Lease other = Get(id, container);
        // The figure's origin and the sheet's frame close their lists.
        if (other->Has("AXIS2_PLACEMENT_2D") || other->Has("PLANAR_BOX")) return;
        LeftOut(*other, NamesOf(*other));
        return;
      }
    }
  }

  void EmitOccurrence(const P21Instance& occurrence, P21Kind kind) {
    switch (kind) {
      case P21Kind::kCurveOccurrence: {
        CurveCodes codes = CurveStyleCodes(occurrence);
        codes.layer = LayerOf(occurrence.id());
        Styled styled = StyledOf(occurrence);
        if (!styled.item.Is(Type::kReference))
          BadParameter(occurrence.id(), Describe(styled.item) + "（曲線への参照であるべきところ）");
        Lease item = Get(styled.item.Reference(), occurrence.id());
        // A composite curve reached through a listed occurrence is drawn as one spline. One that
        // is not made of Bezier curves throughout is left out with a note.
        if (item->Has("COMPOSITE_CURVE")) {
          if (!CompositeSpline(*item, codes))
            LeftOut(*item, "ANNOTATION_CURVE_OCCURRENCE の COMPOSITE_CURVE");
          return;
        }
        if (!CurveRecord(*item, codes)) LeftOut(*item, "ANNOTATION_CURVE_OCCURRENCE の " + NamesOf(*item));
        return;
      }
      case P21Kind::kTextOccurrence: {
        TextBlock text = ReadText(occurrence);
        // ReadText has already noted why there is no text, so nothing is added here.
        if (!text.present) return;
        record_.Start("text_string");
        record_.Int(LayerOf(occurrence.id()));
        record_.Int(text.colour);
        record_.Int(text.font);
        record_.String(text.str);
        AppendTextGeometry(text);
        Emit("");
        return;
      }
      case P21Kind::kSymbolOccurrence:
        EmitSymbol(occurrence);
        return;
      case P21Kind::kFillAreaOccurrence:
        EmitHatch(occurrence);
        return;
      case P21Kind::kSubfigureOccurrence:
        EmitPlacement(occurrence);
        return;
      default:
        return;
    }
  }

  // --- Curves ---

  struct Trim {
    // A trimming point can be given as a point, a parameter or both. Both are kept, and the reader
    // of the line or arc chooses by the curve's stated preference.
    bool has_point = false;
    Point point;
    bool has_parameter = false;
    double parameter = 0;
  };
  Trim ReadTrim(P21Node list, uint64_t instance) {
    Trim trim;
    P21Node select = List(list, instance);
    for (size_t k = 0; k < select.Count(); ++k) {
      if (select[k].Is(Type::kReference)) {
        trim.point = ReadPoint(select[k], instance);
        trim.has_point = true;
      } else if (select[k].IsTyped("PARAMETER_VALUE")) {
        trim.parameter = Measure(select[k], instance);
        trim.has_parameter = true;
      }
    }
    // An end with neither form cannot be placed. The check also lets the readers below assume that
    // where one form is missing the other is there.
    if (!trim.has_point && !trim.has_parameter) BadParameter(instance, "端の点も媒介変数もありません");
    return trim;
  }

  struct Circle {
    Placement placement;
    double radius = 0;
    double radius_y = 0;  // an ellipse's second semi-axis
  };
  Circle ReadCircle(const P21Instance& curve, bool ellipse) {
    P21Node params = curve.Partial(ellipse ? "ELLIPSE" : "CIRCLE");
    Circle circle;
    circle.placement = ReadPlacement(params[1], curve.id());
    circle.radius = Measure(params[2], curve.id());
    if (ellipse) circle.radius_y = Measure(params[3], curve.id());
    return circle;
  }

  struct LineEnds {
    Point start, end;
  };
  // A trimmed line's ends: its trimming points, or its point moved along its vector by the parameters.
  LineEnds ReadTrimmedLine(const P21Instance& trimmed, const P21Instance& line) {
    P21Node params = trimmed.Partial("TRIMMED_CURVE");
    Trim first = ReadTrim(params[2], trimmed.id());
    Trim second = ReadTrim(params[3], trimmed.id());
    bool by_parameter = params[5].Is(Type::kEnumeration) && SameName(params[5].Text(), "PARAMETER");
    auto end_of = [&](const Trim& trim) -> Point {
      // The point is taken unless the curve prefers parameters and has one. An end with only a
      // parameter reaches the calculation below whatever the preference.
      if (trim.has_point && !(by_parameter && trim.has_parameter)) return trim.point;
      P21Node line_params = line.Partial("LINE");
      Point origin = ReadPoint(line_params[1], line.id());
      Lease vector = Follow(line_params[2], "VECTOR", line.id());
      Point direction = ReadDirection(vector->Partial("VECTOR")[1], vector->id());
      double magnitude = Measure(vector->Partial("VECTOR")[2], vector->id());
      double norm = std::hypot(direction.x, direction.y);
      if (norm == 0) BadParameter(vector->id(), "方向が0です");
      // The parameter counts in lengths of the vector. From origin (0,0) with direction (3,4),
      // magnitude 10 and parameter 0.5, the direction has length 5, so the end is 0.5 * 10 * 3 / 5
      // = 3 and 0.5 * 10 * 4 / 5 = 4.
      return {origin.x + trim.parameter * magnitude * direction.x / norm,
              origin.y + trim.parameter * magnitude * direction.y / norm};
    };
    return {end_of(first), end_of(second)};
  }

  struct ArcAngles {
    double start = 0, end = 0;  // degrees
    bool clockwise = false;
  };
  // A trimmed circle's or ellipse's angles: its parameters in degrees, or the angles of its trimming
  // points about the centre (for an ellipse, in its own turned and scaled frame).
  ArcAngles ReadArcAngles(const P21Instance& trimmed, const Circle& circle, bool ellipse) {
    P21Node params = trimmed.Partial("TRIMMED_CURVE");
    Trim first = ReadTrim(params[2], trimmed.id());
    Trim second = ReadTrim(params[3], trimmed.id());
    // The preference works the other way round than for lines: the parameter is taken unless the
    // curve prefers points and has one.
    bool by_point = params[5].Is(Type::kEnumeration) && SameName(params[5].Text(), "CARTESIAN");
    Point u = circle.placement.direction;
    double norm = std::hypot(u.x, u.y);
    if (norm == 0) norm = 1;
    u = {u.x / norm, u.y / norm};
    auto angle_of = [&](const Trim& trim) {
      if (trim.has_parameter && !(by_point && trim.has_point)) {
        double degrees = Degrees(trim.parameter);
        // A circle's parameter counts from its reference direction.
        if (!ellipse && (u.x != 1 || u.y != 0)) degrees += AngleOf(u.x, u.y);
        return degrees;
      }
      double dx = trim.point.x - circle.placement.location.x, dy = trim.point.y - circle.placement.location.y;
      if (!ellipse) return AngleOf(dx, dy);
      // Turns the point into the ellipse's axes; dividing by the semi-axes then makes it a circle.
      // For radii 4 and 2 without a turn, the point (2.828, 1.414) becomes (0.707, 0.707), so the
      // angle is 45 and not the 26.6 seen from the centre.
      double along = dx * u.x + dy * u.y, across = -dx * u.y + dy * u.x;
      // A radius of zero is replaced by 1 so that the division stays defined.
      double rx = circle.radius == 0 ? 1 : circle.radius, ry = circle.radius_y == 0 ? 1 : circle.radius_y;
      return AngleOf(along / rx, across / ry);
    };
    ArcAngles angles;
    angles.start = angle_of(first);
    angles.end = angle_of(second);
    // The sense flag F means that the arc runs against the direction of its circle, which the
    // record states as clockwise.
    angles.clockwise = params[4].Is(Type::kEnumeration) && SameName(params[4].Text(), "F");
    return angles;
  }

  void AppendPoints(const std::vector<Point>& points) {
    // Points (1,2) and (3,4) become '2','(1.000000,3.000000)','(2.000000,4.000000)': the count,
    // all x, then all y.
    record_.Int(static_cast<int64_t>(points.size()));
    record_.ListStart();
    for (const Point& p : points) record_.ListLength(p.x);
    record_.ListEnd();
    record_.ListStart();
    for (const Point& p : points) record_.ListLength(p.y);
    record_.ListEnd();
  }

  std::vector<Point> ReadPointList(P21Node list, uint64_t instance) {
    P21Node points = List(list, instance);
    std::vector<Point> out;
    out.reserve(points.Count());
    for (size_t k = 0; k < points.Count(); ++k) out.push_back(ReadPoint(points[k], instance));
    return out;
  }

  // The record of a curve item with these codes; false for a curve the SFC form has no record for.
  bool CurveRecord(const P21Instance& curve, const CurveCodes& codes) {
    // Each branch reads its geometry before it starts the record, and returning false means that
    // nothing was written, so the caller can note the curve as left out. The codes are written as
    // given, which lets composite curve members and drawn curves share this method.
    const uint64_t id = curve.id();
    if (curve.Has("POLYLINE")) {
      std::vector<Point> points = ReadPointList(curve.Partial("POLYLINE")[1], id);
      StartWithCodes("polyline", codes);
      AppendPoints(points);
      Emit("");
      return true;
    }
    if (curve.Has("CIRCLE") || curve.Has("ELLIPSE")) {
      bool ellipse = curve.Has("ELLIPSE");
      Circle circle = ReadCircle(curve, ellipse);
      StartWithCodes(ellipse ? "ellipse" : "circle", codes);
      record_.Length(circle.placement.location.x);
      record_.Length(circle.placement.location.y);
      record_.Length(circle.radius);
      if (ellipse) {
        record_.Length(circle.radius_y);
        record_.Angle(AngleOf(circle.placement.direction.x, circle.placement.direction.y));
      }
      Emit("");
      return true;
    }
    if (curve.Has("BEZIER_CURVE")) {
      P21Node params = curve.Partial("BEZIER_CURVE");
      std::vector<Point> points = ReadPointList(params[2], id);
      StartWithCodes("spline", codes);
      // The flag is 0 for a closed curve and 1 for an open one. CompositeSpline writes it with the
      // same meaning.
      record_.Int(params[4].Is(Type::kEnumeration) && SameName(params[4].Text(), "T") ? 0 : 1);
      AppendPoints(points);
      Emit("");
      return true;
    }
    if (!curve.Has("TRIMMED_CURVE")) return false;
    P21Node params = curve.Partial("TRIMMED_CURVE");
    if (!params[1].Is(Type::kReference))
      BadParameter(id, Describe(params[1]) + "（曲線への参照であるべきところ）");
    // Tried before the basis curve is parsed, which is the step it saves. It refuses arcs and
    // lines trimmed by parameters, which go on below.
    if (plain_forms_ && EmitPlainTrimmedLine(curve, params, codes)) return true;
    Lease basis = Get(params[1].Reference(), id);
    if (basis->Has("LINE")) {
      LineEnds ends = ReadTrimmedLine(curve, *basis);
      StartWithCodes("line", codes);
      record_.Length(ends.start.x);
      record_.Length(ends.start.y);
      record_.Length(ends.end.x);
      record_.Length(ends.end.y);
      Emit("");
      return true;
    }
    if (basis->Has("CIRCLE") || basis->Has("ELLIPSE")) {
      bool ellipse = basis->Has("ELLIPSE");
      Circle circle = ReadCircle(*basis, ellipse);
      ArcAngles angles = ReadArcAngles(curve, circle, ellipse);
      StartWithCodes(ellipse ? "ellipse_arc" : "arc", codes);
      record_.Length(circle.placement.location.x);
      record_.Length(circle.placement.location.y);
      record_.Length(circle.radius);
      if (ellipse) record_.Length(circle.radius_y);
      record_.Int(angles.clockwise ? 1 : 0);
      if (ellipse) record_.Angle(AngleOf(circle.placement.direction.x, circle.placement.direction.y));
      record_.Angle(angles.start);
      record_.Angle(angles.end);
      Emit("");
      return true;
    }
    if (basis->Has("CLOTHOID")) {
      P21Node clothoid = basis->Partial("CLOTHOID");
      Placement placement = ReadPlacement(clothoid[1], basis->id());
      double parameter = Measure(clothoid[2], basis->id());
      std::string name = String(params[0], id);
      double start = 0, end = 0;
      // The two lengths along the clothoid are taken from the trimmed curve's name when it holds a
      // comma: "0,12.5" gives 0 and 12.5. Without a comma they come from the trimming parameters.
      size_t comma = name.find(',');
      if (comma != std::string::npos) {
        start = std::atof(name.substr(0, comma).c_str());
        end = std::atof(name.substr(comma + 1).c_str());
      } else {
        start = Measure(ReadTrimNode(params[2]), id);
        end = Measure(ReadTrimNode(params[3]), id);
      }
      StartWithCodes("clothoid", codes);
      record_.Length(placement.location.x);
      record_.Length(placement.location.y);
      record_.Length(parameter);
      record_.Int(String(clothoid[0], basis->id()) == "1" ? 1 : 0);
      record_.Angle(AngleOf(placement.direction.x, placement.direction.y));
      record_.Length(start);
      record_.Length(end);
      Emit("3.1");
      return true;
    }
    return false;
  }
  static P21Node ReadTrimNode(P21Node list) {
    // Prefers the parameter among an end's forms. If there is none, the first element is returned
    // and Measure reports it as no number.
    for (size_t k = 0; k < list.Count(); ++k) {
      if (list[k].IsTyped("PARAMETER_VALUE")) return list[k];
    }
    return list[0];
  }

  // A composite curve of Bezier segments drawn as one curve: one spline of all their points, each
  // joint once.
  bool CompositeSpline(const P21Instance& curve, const CurveCodes& codes) {
    P21Node segments = List(curve.Partial("COMPOSITE_CURVE")[1], curve.id());
    std::vector<Point> points;
    bool closed = false;
    for (size_t k = 0; k < segments.Count(); ++k) {
      Lease segment = Follow(segments[k], "COMPOSITE_CURVE_SEGMENT", curve.id());
      P21Node parent = segment->Partial("COMPOSITE_CURVE_SEGMENT")[2];
      if (!parent.Is(Type::kReference)) return false;
      Lease bezier = Get(parent.Reference(), segment->id());
      // Nothing has been written so far, so a segment that is no Bezier curve can still turn the
      // whole curve down.
      if (!bezier->Has("BEZIER_CURVE")) return false;
      std::vector<Point> more = ReadPointList(bezier->Partial("BEZIER_CURVE")[2], bezier->id());
      // The first segment gives all its points, each later one all but its first, which is the
      // joint. Two segments of four points make a spline of seven. The min below keeps the range
      // valid for a segment without points.
      size_t from = points.empty() ? 0 : 1;
      points.insert(points.end(), more.begin() + static_cast<std::ptrdiff_t>(std::min(from, more.size())),
                    more.end());
    }
    if (points.empty()) return false;
    // Closed means that the first and last points are exactly equal; the closing point stays in
    // the list.
    closed = points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y;
    StartWithCodes("spline", codes);
    record_.Int(closed ? 0 : 1);
    AppendPoints(points);
    Emit("");
    return true;
  }

  // --- The forms the standard's library writes, read where their bytes stand ---
  //
  // Most instances of a drawing are a curve's occurrence, its style, its line and its points, written
  // always alike. These read them without the parser, and give way to it (false, having emitted
  // nothing) for any other form; the tests map drawings both ways and require the same records.

  static bool ReadDigits(const char*& p, const char* end, uint64_t& number) {
    const char* start = p;
    number = 0;
    // Stops after 19 digits, the most that fit 64 bits whatever the digits are. The rest of a
    // longer number stays unread and makes the next Expect fail, so it goes to the parser.
    while (p < end && *p >= '0' && *p <= '9' && p - start < 19)
      number = number * 10 + static_cast<uint64_t>(*p++ - '0');
    return p > start;
  }
  static bool Expect(const char*& p, const char* end, std::string_view text) {
    // Moves on only when the whole text matches, so a failed test leaves the position where it
    // was.
    if (static_cast<size_t>(end - p) < text.size() || std::string_view(p, text.size()) != text) return false;
    p += text.size();
    return true;
  }
  // "#n=<head>#r<tail>": the one reference of a small instance.
  static bool PlainReference(std::string_view bytes, std::string_view head, std::string_view tail,
                             uint64_t& reference) {
    size_t equals = bytes.find('=');
    if (equals == std::string_view::npos) return false;
    const char* p = bytes.data() + equals + 1;
    const char* end = bytes.data() + bytes.size();
    return Expect(p, end, head) && ReadDigits(p, end, reference) && Expect(p, end, tail) && p == end;
  }
  // The style and item of "(... STYLED_ITEM((#s),#i) ...)", where the text stands outside strings.
  static bool PlainStyledItem(std::string_view bytes, uint64_t& style, uint64_t& item) {
    constexpr std::string_view kStyled = "STYLED_ITEM((#";
    size_t at = bytes.find(kStyled);
    // A second occurrence means that one of them may stand in a string, and this reading does not
    // work out which.
    if (at == std::string_view::npos || bytes.find(kStyled, at + 1) != std::string_view::npos) return false;
    // An odd number of apostrophes before the text means that it stands inside a string. Doubled
    // apostrophes within strings count as two and leave the parity right.
    if (std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\'') % 2 != 0)
      return false;
    const char* p = bytes.data() + at + kStyled.size();
    const char* end = bytes.data() + bytes.size();
    // Exactly one style reference is accepted: STYLED_ITEM((#5),#6) gives 5 and 6, and a list of
    // two styles fails at the "),#".
    return ReadDigits(p, end, style) && Expect(p, end, "),#") && ReadDigits(p, end, item) &&
           Expect(p, end, ")");
  }

  bool EmitPlainCurveOccurrence(uint64_t id, uint64_t container) {
    uint64_t assignment = 0, style = 0, item = 0;
    // Each Bytes call ends the life of the view before it, so the numbers are taken out of one
    // instance before the next is fetched. The steps go from occurrence to style assignment to
    // curve style.
    if (!PlainStyledItem(file_.Bytes(id, container), assignment, item)) return false;
    if (!PlainReference(file_.Bytes(assignment, id), "PRESENTATION_STYLE_ASSIGNMENT((#", "));", style))
      return false;
    std::string_view bytes = file_.Bytes(style, assignment);
    size_t equals = bytes.find('=');
    if (equals == std::string_view::npos) return false;
    const char* p = bytes.data() + equals + 1;
    const char* end = bytes.data() + bytes.size();
    uint64_t font = 0, width = 0, colour = 0;
    // All three attributes must be references. A width written as a value or an attribute given as
    // $ is left to the parser, whose lookup tells those cases apart.
    if (!(Expect(p, end, "CURVE_STYLE(' ',#") && ReadDigits(p, end, font) && Expect(p, end, ",#") &&
          ReadDigits(p, end, width) && Expect(p, end, ",#") && ReadDigits(p, end, colour) &&
          Expect(p, end, ");") && p == end)) {
      return false;
    }
    auto code = [](const std::unordered_map<uint64_t, int16_t>& codes, uint64_t reference) -> int16_t {
      auto it = codes.find(reference);
      return it == codes.end() ? -1 : it->second;
    };
    CurveCodes codes;
    codes.linetype = code(linetype_codes_, font);
    codes.width = code(width_codes_, width);
    codes.colour = code(colour_codes_, colour);
    // Asked for only now, when the form is certain, because LayerOf may add a note. Asked earlier,
    // an occurrence in no layer would be counted twice after falling back.
    codes.layer = LayerOf(id);
    Lease curve = Get(item, id);
    // From here the steps match the curve case of EmitOccurrence, texts of the notes included. A
    // change to one needs the same change in the other, or the two ways give different results.
    if (curve->Has("COMPOSITE_CURVE")) {
      if (!CompositeSpline(*curve, codes)) LeftOut(*curve, "ANNOTATION_CURVE_OCCURRENCE の COMPOSITE_CURVE");
    } else if (!CurveRecord(*curve, codes)) {
      LeftOut(*curve, "ANNOTATION_CURVE_OCCURRENCE の " + NamesOf(*curve));
    }
    return true;
  }

  // A line trimmed by its two points, preferring them: "TRIMMED_CURVE(' ',#line,(#p),(#q),.T.,.CARTESIAN.)".
  bool EmitPlainTrimmedLine(const P21Instance& curve, P21Node params, const CurveCodes& codes) {
    // Each end must be a single point reference and points must be preferred. Then the line itself
    // adds nothing, and ReadTrimmedLine would take the same two points.
    if (!(params[2].Count() == 1 && params[2][0].Is(Type::kReference) && params[3].Count() == 1 &&
          params[3][0].Is(Type::kReference) && params[5].Is(Type::kEnumeration) &&
          params[5].Text() == "CARTESIAN")) {
      return false;
    }
    std::string_view basis = file_.Bytes(params[1].Reference(), curve.id());
    size_t equals = basis.find('=');
    // Looks only at the entity name of the basis curve. It must happen before the points are read,
    // since ReadPoint calls Bytes as well and would end this view.
    if (equals == std::string_view::npos || basis.substr(equals + 1, 5) != "LINE(") return false;
    Point start = ReadPoint(params[2][0], curve.id());
    Point end = ReadPoint(params[3][0], curve.id());
    StartWithCodes("line", codes);
    record_.Length(start.x);
    record_.Length(start.y);
    record_.Length(end.x);
    record_.Length(end.y);
    Emit("");
    return true;
  }

  // --- Texts ---

  TextBlock ReadText(const P21Instance& occurrence) {
    TextBlock text;
    Styled styled = StyledOf(occurrence);
    if (!styled.item.Is(Type::kReference))
      BadParameter(occurrence.id(), Describe(styled.item) + "（文字への参照であるべきところ）");
    Lease literal = Get(styled.item.Reference(), occurrence.id());
    P21Node params = literal->Partial("TEXT_LITERAL_WITH_EXTENT");
    if (!params.valid()) {
      LeftOut(*literal, "ANNOTATION_TEXT_OCCURRENCE の " + NamesOf(*literal));
      // Returned with present still false, which callers take as no text.
      return text;
    }
    const uint64_t id = literal->id();
    text.present = true;
    // The style: TEXT_STYLE (its colour), its box (slant) and its spacing, as one complex instance or
    // as one simple instance of the entity that holds them.
    if (std::optional<Lease> style = StyleOf(occurrence)) {
      const P21Instance& s = **style;
      P21Node appearance;
      P21Node box;
      P21Node spacing;
      if (s.complex()) {
        // In a complex instance each part lists its own attributes only, so box and spacing stand
        // first in theirs. In the simple forms below the inherited name and appearance come
        // before, which puts the same attribute at index 2.
        appearance = s.Partial("TEXT_STYLE")[1];
        box = s.Partial("TEXT_STYLE_WITH_BOX_CHARACTERISTICS")[0];
        spacing = s.Partial("TEXT_STYLE_WITH_SPACING")[0];
      } else if (s.Has("TEXT_STYLE") || s.Has("TEXT_STYLE_WITH_BOX_CHARACTERISTICS") ||
                 s.Has("TEXT_STYLE_WITH_SPACING")) {
        appearance = s.First()[1];
        if (s.Has("TEXT_STYLE_WITH_BOX_CHARACTERISTICS")) box = s.First()[2];
        if (s.Has("TEXT_STYLE_WITH_SPACING")) spacing = s.First()[2];
      } else {
        WrongTarget(occurrence.id(), s.id(), "TEXT_STYLE", NamesOf(s));
      }
      // The colour belongs to a further instance. When it is missing or of another entity the
      // colour stays -1.
      if (appearance.Is(Type::kReference)) {
        Lease font_style = Get(appearance.Reference(), s.id());
        P21Node colour = font_style->Partial("TEXT_STYLE_FOR_DEFINED_FONT");
        if (colour.valid()) text.colour = ColourCode(colour[0]);
      }
      for (size_t k = 0; k < box.Count(); ++k) {
        if (box[k].IsTyped("BOX_SLANT_ANGLE")) text.slant = Degrees(Measure(box[k], s.id()));
      }
      if (spacing.valid() && !spacing.Is(Type::kUnset)) text.spacing = Measure(spacing, s.id());
    }
    text.str = RecordString(params[1], id);
    Placement placement = ReadPlacement(params[2], id);
    P21Node font = params[5];
    text.font = TableCode(font, text_font_codes_);
    // A font that is unknown keeps ascent 1 and descent 0, so the calculation of the shift below
    // still has a sum to divide by.
    FontMetrics metrics;
    if (font.Is(Type::kReference)) {
      auto it = font_metrics_.find(font.Reference());
      if (it != font_metrics_.end()) metrics = it->second;
    }
    Lease extent = Follow(params[6], "PLANAR_EXTENT", id);
    text.width = Measure(extent->Partial("PLANAR_EXTENT")[1], extent->id());
    text.height = Measure(extent->Partial("PLANAR_EXTENT")[2], extent->id());
    // The anchor: the name says the row and column ("$$SXF_topline centre"); the alignment, written
    // only as a baseline, is the fallback.
    std::string_view name = params[0].Text();
    text.base_point = BasePoint(name);
    // 0 means not recognised at both steps, and the last resort is 1, the lower left. A recognised
    // name is not overruled by the alignment.
    if (text.base_point == 0) text.base_point = BasePoint(params[3].Text());
    if (text.base_point == 0) text.base_point = 1;
    std::string_view path = params[4].Text();
    text.direction = SameName(path, "DOWN") ? 2 : SameName(path, "UP") ? -1 : 1;
    Point d = placement.direction;
    text.angle = AngleOf(d.x, d.y);
    double norm = std::hypot(d.x, d.y);
    // A direction of length zero is treated as unturned, which gives an up vector of (0, 1) and
    // avoids dividing by zero.
    if (norm == 0) {
      d = {1, 0};
      norm = 1;
    }
    // The placement point lies off the anchor along the text's up vector, by the font's heights.
    const Point up{-d.y / norm, d.x / norm};
    const double s = metrics.ascent + metrics.descent;
    double shift = 0;
    // With ascent 0.8, descent 0.2 and height 10, s is 1 and the shift is -3 for base points 1 to
    // 3, 3 for 4 to 6 and 8 for the top row. It is applied along the up vector, so a turned text
    // moves in its own frame.
    if (text.base_point <= 3) {
      shift = -text.height * (metrics.ascent - s / 2) / s;
    } else if (text.base_point <= 6) {
      shift = text.height * (metrics.ascent - s / 2) / s;
    } else {
      shift = text.height * metrics.ascent / s;
    }
    text.x = placement.location.x + shift * up.x;
    text.y = placement.location.y + shift * up.y;
    return text;
  }

  static int16_t BasePoint(std::string_view name) {
    // The code is the row, 1, 4 or 7, plus the column, 0 to 2: "$$SXF_topline centre" is 7 + 1 =
    // 8. Without the prefix the same words work, which lets the plain alignment be tried too. 0
    // means that either part was not recognised.
    std::string_view text = name;
    if (StartsWithName(text, "$$SXF_")) text.remove_prefix(6);
    int16_t row = 0;
    if (StartsWithName(text, "baseline ")) {
      row = 1;
      text.remove_prefix(9);
    } else if (StartsWithName(text, "middleline ")) {
      row = 4;
      text.remove_prefix(11);
    } else if (StartsWithName(text, "topline ")) {
      row = 7;
      text.remove_prefix(8);
    } else {
      return 0;
    }
    if (SameName(text, "left")) return row;
    if (SameName(text, "centre") || SameName(text, "center")) return static_cast<int16_t>(row + 1);
    if (SameName(text, "right")) return static_cast<int16_t>(row + 2);
    return 0;
  }

  // x, y, height, width, spacing, angle, slant, base point, direction.
  void AppendTextGeometry(const TextBlock& text) {
    record_.Length(text.x);
    record_.Length(text.y);
    record_.Length(text.height);
    record_.Length(text.width);
    record_.Length(text.spacing);
    record_.Angle(text.angle);
    record_.Angle(text.slant);
    record_.Int(text.base_point);
    record_.Int(text.direction);
  }
  // A dimension's or leader's text block: with no text, flag 0, no font, zeros, bottom left.
  void AppendTextBlock(const TextBlock& text) {
    if (!text.present) {
      TextBlock none;
      record_.Int(0);
      record_.Int(-1);
      record_.String("");
      AppendTextGeometry(none);
      return;
    }
    // A text that exists but is empty also gets flag 0, yet its font and geometry are written as
    // read.
    record_.Int(text.str.empty() ? 0 : 1);
    record_.Int(text.font);
    record_.String(text.str);
    AppendTextGeometry(text);
  }

  // --- Symbols ---

  struct SymbolTarget {
    Placement placement;
    double scale_x = 0, scale_y = 0;
  };
  SymbolTarget ReadSymbolTarget(P21Node node, uint64_t referrer) {
    // A target lists its name, placement, x scale and y scale. Not every record has room for both
    // scales, so callers choose what to write.
    Lease target = Follow(node, "SYMBOL_TARGET", referrer);
    P21Node params = target->Partial("SYMBOL_TARGET");
    SymbolTarget out;
    out.placement = ReadPlacement(params[1], target->id());
    out.scale_x = Measure(params[2], target->id());
    out.scale_y = Measure(params[3], target->id());
    return out;
  }
  // The colour of a symbol's SYMBOL_STYLE, and whether it gives one.
  std::pair<bool, int16_t> SymbolColour(const P21Instance& occurrence) {
    // The first value tells whether the style names a colour, the second is its code. The two are
    // separate because a colour may be given and still be absent from the table, which makes
    // {true, -1}.
    std::optional<Lease> style = StyleOf(occurrence);
    if (!style) return {false, -1};
    P21Node params = (*style)->Partial("SYMBOL_STYLE");
    if (!params.valid()) return {false, -1};
    P21Node colour = params[1];
    if (colour.Is(Type::kUnset)) return {false, -1};
    if (colour.IsTyped("SYMBOL_COLOUR")) return {true, ColourCode(colour[0])};
    if (colour.Is(Type::kReference)) {
      Lease symbol_colour = Get(colour.Reference(), (*style)->id());
      P21Node inner = symbol_colour->Partial("SYMBOL_COLOUR");
      if (inner.valid()) return {true, ColourCode(inner[0])};
      // A reference to something other than a SYMBOL_COLOUR is looked up as the colour itself.
      return {true, ColourCode(colour)};
    }
    return {false, -1};
  }

  void EmitSymbol(const P21Instance& occurrence) {
    Styled styled = StyledOf(occurrence);
    Lease symbol = Follow(styled.item, "DEFINED_SYMBOL", occurrence.id());
    P21Node params = symbol->Partial("DEFINED_SYMBOL");
    if (!params[1].Is(Type::kReference))
      BadParameter(symbol->id(), Describe(params[1]) + "（記号の定義への参照であるべきところ）");
    Lease definition = Get(params[1].Reference(), symbol->id());
    SymbolTarget target = ReadSymbolTarget(params[2], symbol->id());
    auto [has_colour, colour] = SymbolColour(occurrence);
    const Placement& p = target.placement;
    if (definition->Has("PRE_DEFINED_POINT_MARKER_SYMBOL")) {
      std::string name = String(definition->First()[0], definition->id());
      int16_t code = CodeOfName(kMarkerNames, name);
      // An unknown marker is still written, with code -1, so that its place in the drawing is not
      // lost.
      if (code < 0) notes_.Add(messages::kP21UnknownName, "点記号 " + name, definition->id());
      record_.Start("point_marker");
      record_.Int(LayerOf(occurrence.id()));
      record_.Int(colour);
      record_.Length(p.location.x);
      record_.Length(p.location.y);
      record_.Int(code);
      record_.Angle(AngleOf(p.direction.x, p.direction.y));
      // The scale is written in the format of angles, with fifteen significant digits, not with
      // the six decimals of lengths.
      record_.Angle(target.scale_x);
      Emit("");
      return;
    }
    if (definition->Has("EXTERNALLY_DEFINED_SYMBOL")) {
      std::string name = RecordString(definition->First()[0], definition->id());
      record_.Start("externally_defined_symbol");
      record_.Int(LayerOf(occurrence.id()));
      record_.Int(has_colour ? 1 : 0);
      record_.Int(colour);
      record_.String(name);
      record_.Length(p.location.x);
      record_.Length(p.location.y);
      record_.Angle(AngleOf(p.direction.x, p.direction.y));
      record_.Angle(target.scale_x);
      Emit("");
      return;
    }
    LeftOut(*definition, "DEFINED_SYMBOL の " + NamesOf(*definition));
  }

  // --- Hatches ---

  void AppendBoundaries(const std::vector<uint64_t>& curves, uint64_t instance) {
    // A curve without a code was not numbered as an assembly, and the hatch could not refer to it,
    // so the conversion fails naming the hatch. The lambda needs no return at its end because
    // WrongTarget does not come back.
    auto code_of = [&](uint64_t curve) -> int64_t {
      auto it = curve_codes_.find(curve);
      if (it != curve_codes_.end()) return it->second;
      Lease other = Get(curve, instance);
      WrongTarget(instance, curve, "COMPOSITE_CURVE（複合曲線）", NamesOf(*other));
    };
    // The first boundary stands alone, then come the number of the others and their list. Codes 5,
    // 6 and 7 give '5','2','(6,7)', and a single boundary gives '0','()' after its code.
    record_.Int(code_of(curves[0]));
    record_.Int(static_cast<int64_t>(curves.size()) - 1);
    record_.ListStart();
    for (size_t k = 1; k < curves.size(); ++k) record_.ListInt(code_of(curves[k]));
    record_.ListEnd();
  }

  void EmitHatch(const P21Instance& occurrence) {
    std::vector<uint64_t> boundaries = Boundaries(occurrence);
    std::optional<Lease> style = StyleOf(occurrence);
    if (!style || !(*style)->Has("FILL_AREA_STYLE")) {
      LeftOut(occurrence, "ANNOTATION_FILL_AREA_OCCURRENCE の塗り");
      return;
    }
    const uint64_t style_id = (*style)->id();
    P21Node fills = List((*style)->Partial("FILL_AREA_STYLE")[1], style_id);
    if (fills.Count() == 0) {
      LeftOut(occurrence, "ANNOTATION_FILL_AREA_OCCURRENCE の塗り");
      return;
    }
    const int16_t layer = LayerOf(occurrence.id());
    // The first fill decides the kind of hatch. Only hatching with lines goes on to read the other
    // fills, all of which must then be of the same entity.
    Lease first = Get(fills[0].Reference(), style_id);
    if (first->Has("EXTERNALLY_DEFINED_HATCH_STYLE")) {
      record_.Start("externally_defined_hatch");
      record_.Int(layer);
      record_.String(RecordString(first->First()[0], first->id()));
      AppendBoundaries(boundaries, occurrence.id());
      Emit("");
      return;
    }
    if (first->Has("FILL_AREA_STYLE_COLOUR")) {
      record_.Start("fill_area_style_colour");
      record_.Int(layer);
      record_.Int(ColourCode(first->First()[1]));
      AppendBoundaries(boundaries, occurrence.id());
      Emit("");
      return;
    }
    if (first->Has("FILL_AREA_STYLE_HATCHING")) {
      struct Line {
        CurveCodes codes;
        Point start;
        double spacing = 0, angle = 0;
      };
      std::vector<Line> lines;
      for (size_t k = 0; k < fills.Count(); ++k) {
        Lease hatching = Follow(fills[k], "FILL_AREA_STYLE_HATCHING", style_id);
        P21Node params = hatching->First();
        const uint64_t id = hatching->id();
        Line line;
        Lease curve_style = Follow(params[1], "CURVE_STYLE", id);
        P21Node cs = curve_style->First();
        line.codes.linetype = LinetypeCode(cs[1]);
        line.codes.width = WidthCode(cs[2], curve_style->id());
        line.codes.colour = ColourCode(cs[3]);
        Lease repeat = Follow(params[2], "ONE_DIRECTION_REPEAT_FACTOR", id);
        Lease vector = Follow(repeat->First()[1], "VECTOR", repeat->id());
        Point direction = ReadDirection(vector->First()[1], vector->id());
        double magnitude = Measure(vector->First()[2], vector->id());
        line.start = ReadPoint(params[4], id);
        double angle = Measure(params[5], id);
        line.angle = Degrees(angle);
        // The spacing is the distance between lines measured across them, while the vector may
        // point at a slant. A vector of length 10 at 90 degrees with lines at 45 gives 10 *
        // sin(45) = 7.07. It turns negative when the vector lies on the other side of the line
        // direction.
        line.spacing = magnitude * std::sin(std::atan2(direction.y, direction.x) - angle);
        lines.push_back(line);
      }
      // The file lists the hatch lines from the last to the first.
      std::reverse(lines.begin(), lines.end());
      record_.Start("fill_area_style_hatching");
      record_.Int(layer);
      record_.Int(static_cast<int64_t>(lines.size()));
      for (const Line& line : lines) {
        record_.ListStart();
        record_.ListInt(line.codes.colour);
        record_.ListInt(line.codes.linetype);
        record_.ListInt(line.codes.width);
        record_.ListLength(line.start.x);
        record_.ListLength(line.start.y);
        record_.ListLength(line.spacing);
        record_.ListAngle(line.angle);
        record_.ListEnd();
      }
      AppendBoundaries(boundaries, occurrence.id());
      Emit("");
      return;
    }
    if (first->Has("FILL_AREA_STYLE_TILES")) {
      P21Node params = first->First();
      const uint64_t id = first->id();
      Lease repeat = Follow(params[1], "TWO_DIRECTION_REPEAT_FACTOR", id);
      auto vector_of = [&](P21Node node) -> std::pair<double, double> {
        Lease vector = Follow(node, "VECTOR", repeat->id());
        Point direction = ReadDirection(vector->First()[1], vector->id());
        return {Measure(vector->First()[2], vector->id()), AngleOf(direction.x, direction.y)};
      };
      // The record wants the second repeat vector before the first, so they are read under names
      // that follow the repeat factor and not the order of writing.
      auto [second_length, second_angle] = vector_of(repeat->First()[2]);
      auto [first_length, first_angle] = vector_of(repeat->First()[1]);
      P21Node tiles = List(params[2], id);
      if (tiles.Count() == 0) BadParameter(id, "タイルの記号がありません");
      // Only the first tile symbol is used, as the record has room for one.
      Lease tile = Follow(tiles[0], "FILL_AREA_STYLE_TILE_SYMBOL_WITH_STYLE", id);
      Lease symbol_occurrence = Follow(tile->First()[1], "ANNOTATION_SYMBOL_OCCURRENCE", tile->id());
      Styled styled = StyledOf(*symbol_occurrence);
      Lease symbol = Follow(styled.item, "DEFINED_SYMBOL", symbol_occurrence->id());
      Lease definition = Follow(symbol->First()[1], "EXTERNALLY_DEFINED_SYMBOL", symbol->id());
      SymbolTarget target = ReadSymbolTarget(symbol->First()[2], symbol->id());
      auto [has_colour, colour] = SymbolColour(*symbol_occurrence);
      record_.Start("fill_area_style_tiles");
      record_.Int(layer);
      record_.String(RecordString(definition->First()[0], definition->id()));
      record_.Int(colour);
      record_.Length(target.placement.location.x);
      record_.Length(target.placement.location.y);
      record_.Length(second_length);
      record_.Angle(second_angle);
      record_.Length(first_length);
      record_.Angle(first_angle);
      record_.Angle(target.scale_x);
      record_.Angle(target.scale_y);
      record_.Angle(AngleOf(target.placement.direction.x, target.placement.direction.y));
      AppendBoundaries(boundaries, occurrence.id());
      Emit("");
      return;
    }
    LeftOut(*first, "FILL_AREA_STYLE の " + NamesOf(*first));
  }

  // --- Placements ---

  void EmitPlacement(const P21Instance& occurrence) {
    uint64_t target_id = 0;
    std::optional<Lease> item;
    uint64_t figure_id = PlacedFigure(occurrence, target_id, item);
    Lease figure = Get(figure_id, 0);
    std::string name = RecordString(figure->Partial("DRAUGHTING_SUBFIGURE_REPRESENTATION")[0], figure_id);
    SymbolTarget target =
        ReadSymbolTarget((*item)->Partial("MAPPED_ITEM")[(*item)->complex() ? 1 : 2], (*item)->id());
    record_.Start("sfig_locate");
    record_.Int(LayerOf(occurrence.id()));
    // The same splitting as in EmitFigure, so that the placement names the figure exactly as its
    // sfig_org record does. The type is not repeated here.
    record_.String(FigureNameAndFlag(name).first);
    record_.Length(target.placement.location.x);
    record_.Length(target.placement.location.y);
    record_.Angle(AngleOf(target.placement.direction.x, target.placement.direction.y));
    record_.Angle(target.scale_x);
    record_.Angle(target.scale_y);
    Emit("");
  }

  // --- Dimensions, labels and balloons ---

  struct CalloutParts {
    // What a callout lists, sorted by role. Each role keeps the first instance that fits it and
    // later ones are ignored. The second extension and arrow are at index 1.
    std::optional<uint64_t> line;    // the dimension curve or the leader
    std::optional<uint64_t> circle;  // a balloon's circle
    std::optional<uint64_t> text;
    std::optional<uint64_t> extensions[2];
    std::optional<uint64_t> arrows[2];
  };

  Arrow ReadArrow(uint64_t id) {
    Lease occurrence = Get(id, 0);
    Styled styled = StyledOf(*occurrence);
    Lease symbol = Follow(styled.item, "DEFINED_SYMBOL", id);
    P21Node params = symbol->Partial("DEFINED_SYMBOL");
    Arrow arrow;
    arrow.present = true;
    if (params[1].Is(Type::kReference)) {
      Lease definition = Get(params[1].Reference(), symbol->id());
      P21Node name_node = definition->Partial("PRE_DEFINED_TERMINATOR_SYMBOL");
      if (name_node.valid()) {
        std::string name = String(name_node[0], definition->id());
        arrow.code = CodeOfName(kArrowNames, name);
        // A box arrow spelled with other words around "filled box" is accepted as code 5, the
        // place of "filled box" in kArrowNames.
        if (arrow.code < 0 && ContainsName(name, "filled box")) arrow.code = 5;
        if (arrow.code < 0) notes_.Add(messages::kP21UnknownName, "矢印 " + name, definition->id());
      } else {
        arrow.code = -1;
        notes_.Add(messages::kP21UnknownName, "矢印 " + NamesOf(*definition), definition->id());
      }
    }
    SymbolTarget target = ReadSymbolTarget(params[2], symbol->id());
    arrow.at = target.placement.location;
    arrow.scale = target.scale_x;
    arrow.dx = target.placement.direction.x;
    arrow.dy = target.placement.direction.y;
    return arrow;
  }

  CalloutParts PartsOf(const P21Instance& callout, bool radius) {
    CalloutParts parts;
    // A complex callout's own part starts with the contents, while a simple one has its name
    // before them.
    P21Node contents = callout.complex() ? callout.Partial("DRAUGHTING_CALLOUT")[0] : callout.First()[1];
    contents = List(contents, callout.id());
    for (size_t k = 0; k < contents.Count(); ++k) {
      P21Node node = contents[k];
      if (!node.Is(Type::kReference))
        BadParameter(callout.id(), Describe(node) + "（要素への参照であるべきところ）");
      uint64_t id = node.Reference();
      P21Kind kind = file_.KindOf(id);
      if (kind == P21Kind::kCount) Get(id, callout.id());
      Lease part = Get(id, callout.id());
      std::string_view name = StyledOf(*part).name;
      if (kind == P21Kind::kTextOccurrence) {
        if (!parts.text) parts.text = id;
      } else if (kind == P21Kind::kCurveOccurrence) {
        if (part->Has("DIMENSION_CURVE") || part->Has("LEADER_CURVE")) {
          if (!parts.line) parts.line = id;
        } else if (part->Has("PROJECTION_CURVE")) {
          // The two extension lines are told apart by name; whatever is not named as the second
          // goes to the first place.
          int slot = name == "$$SXF_prj_2" ? 1 : 0;
          if (!parts.extensions[slot]) parts.extensions[slot] = id;
        } else if (!parts.circle) {
          parts.circle = id;
        }
      } else if (kind == P21Kind::kSymbolOccurrence) {
        int slot = 0;
        if (name == "$$SXF_arw_2") {
          // The name decides first. Without a known name the terminator's role does, TARGET
          // meaning the second arrow. A radius dimension writes only the first place, so there the
          // role is not asked.
          slot = 1;
        } else if (name != "$$SXF_arw_1" && !radius) {
          P21Node role = part->Partial("DIMENSION_CURVE_TERMINATOR");
          if (role.valid() && role[0].Is(Type::kEnumeration) && SameName(role[0].Text(), "TARGET")) slot = 1;
        }
        if (!parts.arrows[slot]) parts.arrows[slot] = id;
      } else {
        LeftOut(*part, "DRAUGHTING_CALLOUT の " + NamesOf(*part));
      }
    }
    return parts;
  }

  // Arrow direction codes: 1 outward, 2 inward, 0 when the arrow points neither way.
  static int16_t StraightArrowCode(const Arrow& arrow, Point d, bool first) {
    // The arrow is compared with the unit vector d from the line's start to its end. For a line
    // from (0,0) to (10,0) the first arrow pointing (-1,0) is outward, 1, and the second is
    // outward pointing (1,0). A line without length has d = (0,0), which no unit vector matches,
    // so the result is 0.
    double n = std::hypot(arrow.dx, arrow.dy);
    if (n == 0) return 0;
    Point v{arrow.dx / n, arrow.dy / n};
    auto along = [&](double sign) {
      return std::fabs(v.x - sign * d.x) <= 1e-6 && std::fabs(v.y - sign * d.y) <= 1e-6;
    };
    if (along(first ? -1 : 1)) return 1;
    if (along(first ? 1 : -1)) return 2;
    return 0;
  }
  static int16_t ArcArrowCode(const Arrow& arrow, Point centre, bool first) {
    // The arrow is compared with the two tangents of the arc at its tip. With the centre at (0,0)
    // and the tip at (5,0), direction (0,1) is counterclockwise: 2 for the first arrow and 1 for
    // the second.
    double ux = arrow.at.x - centre.x, uy = arrow.at.y - centre.y;
    double n = std::hypot(ux, uy);
    if (n == 0 || (arrow.dx == 0 && arrow.dy == 0)) return 0;
    ux /= n;
    uy /= n;
    double a = AngleOf(arrow.dx, arrow.dy);
    auto same = [&](double tx, double ty) {
      double b = AngleOf(tx, ty);
      double diff = std::fabs(a - b);
      // Angles close to 0 and to 360 are neighbours, so the shorter way round is compared; the
      // tolerance is in degrees.
      diff = std::min(diff, 360 - diff);
      return diff <= 1e-4;
    };
    bool ccw = same(-uy, ux), cw = same(uy, -ux);
    if (first) return ccw ? 2 : cw ? 1 : 0;
    return ccw ? 1 : cw ? 2 : 0;
  }

  void AppendExtension(const std::optional<uint64_t>& id) {
    Extension extension;
    if (id) {
      Lease occurrence = Get(*id, 0);
      Styled styled = StyledOf(*occurrence);
      Lease trimmed = Follow(styled.item, "TRIMMED_CURVE", *id);
      Lease line = Follow(trimmed->Partial("TRIMMED_CURVE")[1], "LINE", trimmed->id());
      extension.present = true;
      extension.measured = ReadPoint(line->Partial("LINE")[1], line->id());
      LineEnds ends = ReadTrimmedLine(*trimmed, *line);
      extension.start = ends.start;
      extension.end = ends.end;
    }
    // Without an extension line the flag is 0 and six zeros follow, so the record has the same
    // number of arguments either way.
    record_.Int(extension.present ? 1 : 0);
    for (const Point& p : {extension.measured, extension.start, extension.end}) {
      record_.Length(p.x);
      record_.Length(p.y);
    }
  }
  void AppendArrow(const Arrow& arrow, int16_t direction_code) {
    // An absent arrow is written as zeros for the same reason: the arguments after it must keep
    // their places.
    record_.Int(arrow.present ? arrow.code : 0);
    record_.Int(arrow.present ? direction_code : 0);
    record_.Length(arrow.present ? arrow.at.x : 0);
    record_.Length(arrow.present ? arrow.at.y : 0);
    record_.Angle(arrow.present ? arrow.scale : 0);
  }

  void EmitCallout(const P21Instance& callout) {
    enum class Kind { kLinear, kAngular, kCurve, kRadius, kDiameter, kLeader };
    Kind kind;
    // The dimension kind is told from the callout's entity names. What follows reads the parts
    // alike for all kinds; only the shape of the record differs.
    if (callout.Has("LINEAR_DIMENSION")) {
      kind = Kind::kLinear;
    } else if (callout.Has("ANGULAR_DIMENSION")) {
      kind = Kind::kAngular;
    } else if (callout.Has("CURVE_DIMENSION")) {
      kind = Kind::kCurve;
    } else if (callout.Has("RADIUS_DIMENSION")) {
      kind = Kind::kRadius;
    } else if (callout.Has("DIAMETER_DIMENSION")) {
      kind = Kind::kDiameter;
    } else if (callout.Has("LEADER_DIRECTED_CALLOUT")) {
      kind = Kind::kLeader;
    } else {
      LeftOut(callout, NamesOf(callout));
      return;
    }
    CalloutParts parts = PartsOf(callout, kind == Kind::kRadius);
    if (!parts.line) {
      LeftOut(callout, "寸法線・引出線のない DRAUGHTING_CALLOUT");
      return;
    }
    Lease line_occurrence = Get(*parts.line, callout.id());
    CurveCodes codes = CurveStyleCodes(*line_occurrence);
    // Layer and style of the whole dimension come from its line. Colours of the arrows and
    // extension lines are not read.
    codes.layer = LayerOf(*parts.line);
    Styled styled = StyledOf(*line_occurrence);
    if (!styled.item.Is(Type::kReference))
      BadParameter(*parts.line, Describe(styled.item) + "（曲線への参照であるべきところ）");
    Lease curve = Get(styled.item.Reference(), *parts.line);
    TextBlock text;
    if (parts.text) {
      Lease text_occurrence = Get(*parts.text, callout.id());
      text = ReadText(*text_occurrence);
    }
    Arrow arrows[2];
    for (int k = 0; k < 2; ++k) {
      if (parts.arrows[k]) arrows[k] = ReadArrow(*parts.arrows[k]);
    }

    if (kind == Kind::kLeader) {
      if (!curve->Has("POLYLINE")) WrongTarget(*parts.line, curve->id(), "POLYLINE", NamesOf(*curve));
      std::vector<Point> points = ReadPointList(curve->Partial("POLYLINE")[1], curve->id());
      const Arrow& arrow = arrows[0];
      if (arrow.present && points.size() > 1) {
        auto distance = [&arrow](const Point& p) { return std::hypot(p.x - arrow.at.x, p.y - arrow.at.y); };
        // The record lists the leader from the arrow's end, so the points are turned round when
        // the last one lies nearer to the arrow. Without an arrow the order of the file stays.
        if (distance(points.back()) < distance(points.front())) std::reverse(points.begin(), points.end());
      }
      // A circle among the parts is all that makes a leader a balloon; its centre and radius then
      // follow the points.
      bool balloon = parts.circle.has_value();
      StartWithCodes(balloon ? "balloon" : "label", codes);
      AppendPoints(points);
      if (balloon) {
        Lease circle_occurrence = Get(*parts.circle, callout.id());
        Lease circle_curve = Follow(StyledOf(*circle_occurrence).item, "CIRCLE", *parts.circle);
        Circle circle = ReadCircle(*circle_curve, false);
        record_.Length(circle.placement.location.x);
        record_.Length(circle.placement.location.y);
        record_.Length(circle.radius);
      }
      record_.Int(arrow.present ? arrow.code : 0);
      record_.Angle(arrow.present ? arrow.scale : 0);
      AppendTextBlock(text);
      Emit("");
      return;
    }

    if (!curve->Has("TRIMMED_CURVE")) WrongTarget(*parts.line, curve->id(), "TRIMMED_CURVE", NamesOf(*curve));
    Lease basis = Get(curve->Partial("TRIMMED_CURVE")[1].Reference(), curve->id());
    if (kind == Kind::kAngular || kind == Kind::kCurve) {
      if (!basis->Has("CIRCLE")) WrongTarget(curve->id(), basis->id(), "CIRCLE", NamesOf(*basis));
      Circle circle = ReadCircle(*basis, false);
      ArcAngles angles = ReadArcAngles(*curve, circle, false);
      StartWithCodes(kind == Kind::kAngular ? "angular_dim" : "curve_dim", codes);
      record_.Length(circle.placement.location.x);
      record_.Length(circle.placement.location.y);
      record_.Length(circle.radius);
      record_.Angle(angles.start);
      record_.Angle(angles.end);
      AppendExtension(parts.extensions[0]);
      AppendExtension(parts.extensions[1]);
      for (int k = 0; k < 2; ++k) {
        // The first arrow sits at the start of the arc and the second at its end, so outward means
        // opposite turning directions, which the last argument settles.
        AppendArrow(arrows[k], ArcArrowCode(arrows[k], circle.placement.location, k == 0));
      }
      AppendTextBlock(text);
      Emit(kind == Kind::kCurve ? "3.1" : "");
      return;
    }
    if (!basis->Has("LINE")) WrongTarget(curve->id(), basis->id(), "LINE", NamesOf(*basis));
    LineEnds ends = ReadTrimmedLine(*curve, *basis);
    double length = std::hypot(ends.end.x - ends.start.x, ends.end.y - ends.start.y);
    Point d{0, 0};
    // The length is checked first because ends that coincide give no direction; d then stays (0,0)
    // and the arrows get direction 0.
    if (length > 0) d = {(ends.end.x - ends.start.x) / length, (ends.end.y - ends.start.y) / length};
    const char* feature = kind == Kind::kLinear   ? "linear_dim"
                          : kind == Kind::kRadius ? "radius_dim"
                                                  : "diameter_dim";
    StartWithCodes(feature, codes);
    record_.Length(ends.start.x);
    record_.Length(ends.start.y);
    record_.Length(ends.end.x);
    record_.Length(ends.end.y);
    if (kind == Kind::kLinear) {
      AppendExtension(parts.extensions[0]);
      AppendExtension(parts.extensions[1]);
    }
    if (kind == Kind::kRadius) {
      // One arrow, pointing along the line outward.
      AppendArrow(arrows[0], StraightArrowCode(arrows[0], d, false));
    } else {
      AppendArrow(arrows[0], StraightArrowCode(arrows[0], d, true));
      AppendArrow(arrows[1], StraightArrowCode(arrows[1], d, false));
    }
    AppendTextBlock(text);
    Emit("");
  }

  // --- The sheet ---

  void EmitSheet() {
    // The sheet comes from the first usage if there is one, which also tells the revision it
    // belongs to. Without a usage the first sheet revision is drawn, but the revision stays 0 and
    // no title or drawing attributes are looked up.
    uint64_t sheet = 0, revision = 0;
    if (!file_.InFileOrder(P21Kind::kSheetRevisionUsage).empty()) {
      uint64_t usage_id = file_.InFileOrder(P21Kind::kSheetRevisionUsage).front();
      Lease usage = Get(usage_id, 0);
      P21Node params = usage->First();
      if (!params[0].Is(Type::kReference))
        BadParameter(usage_id, Describe(params[0]) + "（図面への参照であるべきところ）");
      sheet = params[0].Reference();
      if (file_.KindOf(sheet) != P21Kind::kSheetRevision) {
        Lease other = Get(sheet, usage_id);
        WrongTarget(usage_id, sheet, "DRAWING_SHEET_REVISION", NamesOf(*other));
      }
      revision = params[1].Reference();
    } else if (!file_.InFileOrder(P21Kind::kSheetRevision).empty()) {
      sheet = file_.InFileOrder(P21Kind::kSheetRevision).front();
    }
    if (sheet == 0) return;
    Lease sheet_instance = Get(sheet, 0);
    P21Node params = sheet_instance->Partial("DRAWING_SHEET_REVISION");
    P21Node items = List(params[1], sheet);
    // The items go out first and the drawing_sheet record closes them, as figures are closed by
    // theirs.
    for (size_t k = 0; k < items.Count(); ++k) EmitItem(items[k], sheet);

    std::string title;
    bool has_title = false;
    for (uint64_t id : file_.InFileOrder(P21Kind::kTitle)) {
      Lease t = Get(id, 0);
      P21Node listed = t->First()[0];
      for (size_t k = 0; k < listed.Count(); ++k) {
        // The first title that lists this revision wins; later ones are passed over.
        if (revision != 0 && listed[k].Reference() == revision && !has_title) {
          title = RecordString(t->First()[2], id);
          has_title = true;
        }
      }
    }
    if (revision != 0) EmitAttribute(revision, title);

    std::string size_name = String(params[0], sheet);
    // Stays 9 when the size name holds none of A0 to A4, otherwise the type is the number after
    // the A. The name is searched for the words, so "A3_horizontal" gives type 3 and orientation
    // 1.
    int16_t type = 9, orient = -1;
    constexpr std::string_view kSizes[] = {"A0", "A1", "A2", "A3", "A4"};
    for (size_t k = 0; k < std::size(kSizes); ++k) {
      if (ContainsName(size_name, kSizes[k])) {
        type = static_cast<int16_t>(k);
        break;
      }
    }
    if (ContainsName(size_name, "vertical")) orient = 0;
    if (ContainsName(size_name, "horizontal")) orient = 1;
    int64_t x = 0, y = 0;
    if (uint64_t box_id = SheetBox(sheet); box_id != 0) {
      Lease box = Get(box_id, sheet);
      P21Node box_params = box->Partial("PLANAR_BOX");
      double bx = Measure(box_params[1], box_id), by = Measure(box_params[2], box_id);
      // A free sheet's size is the box's, cut to whole millimetres; a standard one's as the box
      // holds it, which keeps a portrait sheet portrait.
      if (type == 9) {
        x = static_cast<int64_t>(bx);
        y = static_cast<int64_t>(by);
        // A free sheet whose name gives no orientation gets it from the box: landscape, 1, when it
        // is at least as wide as high.
        if (orient < 0) orient = bx >= by ? 1 : 0;
      } else {
        // A width of 297.9 is written as 298 here, where the free sheet above would be cut to 297.
        x = std::llround(bx);
        y = std::llround(by);
      }
    }
    record_.Start("drawing_sheet");
    record_.String(title);
    record_.Int(type);
    record_.Int(orient);
    record_.Int(x);
    record_.Int(y);
    Emit("");
  }

  // The PLANAR_BOX of the sheet's PRESENTATION_SIZE, or its list's own box.
  uint64_t SheetBox(uint64_t sheet) {
    // A PRESENTATION_SIZE refers first to the sheet and then to its box. The sheet's own last item
    // is tried only when no size names the sheet, and 0 means that no box was found, which leaves
    // the sheet's size at zero.
    for (uint64_t id : presentation_sizes_) {
      Lease size = Get(id, 0);
      if (size->First()[0].Reference() == sheet) return size->First()[1].Reference();
    }
    Lease sheet_instance = Get(sheet, 0);
    P21Node items = sheet_instance->Partial("DRAWING_SHEET_REVISION")[1];
    if (items.Count() > 0) {
      uint64_t last = items[items.Count() - 1].Reference();
      if (file_.KindOf(last) == P21Kind::kOther) {
        Lease box = Get(last, sheet);
        if (box->Has("PLANAR_BOX")) return last;
      }
    }
    return 0;
  }

  void EmitAttribute(uint64_t revision, const std::string& title) {
    uint64_t contract_id = 0;
    for (uint64_t id : file_.InFileOrder(P21Kind::kContractAssignment)) {
      Lease assignment = Get(id, 0);
      P21Node items = assignment->First()[1];
      for (size_t k = 0; k < items.Count(); ++k) {
        if (items[k].Reference() == revision && contract_id == 0)
          contract_id = assignment->First()[0].Reference();
      }
    }
    // The contract is what the attributes hang on; without one that lists this revision no
    // drawing_attribute record is written, even if approval or organisations are there.
    if (contract_id == 0) return;
    Lease contract = Get(contract_id, 0);
    std::string c_name = RecordString(contract->First()[0], contract_id);
    std::string p_name = RecordString(contract->First()[1], contract_id);
    std::string c_type;
    if (contract->First()[2].Is(Type::kReference)) {
      Lease type = Get(contract->First()[2].Reference(), contract_id);
      c_type = RecordString(type->First()[0], type->id());
    }
    Lease ddr = Get(revision, 0);
    std::string d_number, d_type;
    if (ddr->First()[1].Is(Type::kReference)) {
      Lease definition = Get(ddr->First()[1].Reference(), revision);
      d_number = RecordString(definition->First()[0], definition->id());
      d_type = RecordString(definition->First()[1], definition->id());
    }
    std::string d_scale = RecordString(ddr->First()[2], revision);
    int64_t year = 0, month = 0, day = 0;
    for (uint64_t id : file_.InFileOrder(P21Kind::kApprovalAssignment)) {
      Lease assignment = Get(id, 0);
      P21Node items = assignment->First()[1];
      bool ours = false;
      for (size_t k = 0; k < items.Count(); ++k) ours = ours || items[k].Reference() == revision;
      if (!ours) continue;
      uint64_t approval = assignment->First()[0].Reference();
      for (uint64_t dt : file_.InFileOrder(P21Kind::kApprovalDateTime)) {
        Lease date_time = Get(dt, 0);
        if (date_time->First()[1].Reference() != approval || !date_time->First()[0].Is(Type::kReference))
          continue;
        Lease date = Get(date_time->First()[0].Reference(), dt);
        P21Node calendar = date->Partial("CALENDAR_DATE");
        if (!calendar.valid()) continue;
        // The calendar's order is year, day, month.
        year = static_cast<int64_t>(Measure(calendar[0], date->id()));
        day = static_cast<int64_t>(Measure(calendar[1], date->id()));
        month = static_cast<int64_t>(Measure(calendar[2], date->id()));
        break;
      }
      // Only the first approval of this revision is looked at. If none of its dates is a calendar
      // date, year, month and day stay 0.
      break;
    }
    std::string contractor, owner;
    for (uint64_t id : file_.InFileOrder(P21Kind::kOrganizationAssignment)) {
      Lease assignment = Get(id, 0);
      P21Node params = assignment->First();
      bool ours = false;
      for (size_t k = 0; k < params[2].Count(); ++k) ours = ours || params[2][k].Reference() == revision;
      if (!ours || !params[1].Is(Type::kReference) || !params[0].Is(Type::kReference)) continue;
      Lease role = Get(params[1].Reference(), id);
      std::string role_name = String(role->First()[0], role->id());
      Lease organization = Get(params[0].Reference(), id);
      P21Node org = organization->First();
      // With three or more parameters the name is the second, after an identifier; a shorter list
      // is taken to start with the name.
      std::string name = RecordString(org.Count() >= 3 ? org[1] : org[0], organization->id());
      // Each role is filled independently, and when several organisations have the same role the
      // last one in file order stays.
      if (SameName(role_name, "creator")) contractor = name;
      if (SameName(role_name, "owner")) owner = name;
    }
    record_.Start("drawing_attribute");
    for (const std::string* s :
         std::array<const std::string*, 7>{&p_name, &c_name, &c_type, &title, &d_number, &d_type, &d_scale}) {
      record_.String(*s);
    }
    record_.Int(year);
    record_.Int(month);
    record_.Int(day);
    record_.String(contractor);
    record_.String(owner);
    Emit("3");
  }

 public:
  // Has to be called before Run, since SheetBox goes through this list when the sheet is written.
  void set_presentation_sizes(std::vector<uint64_t> sizes) { presentation_sizes_ = std::move(sizes); }

 private:
  P21File& file_;
  SfcRecordSink& sink_;
  P21Notes& notes_;
  bool plain_forms_;
  P21StringDecoder decoder_;
  // Carries one message from String to RecordString: a character of the text just read could not
  // be mapped.
  bool unmappable_ = false;
  InstancePool pool_;
  RecordText record_;
  // From the number of a definition instance to its code. Filled by ReadTables alone; an instance
  // that is missing here gives -1 when looked up.
  std::unordered_map<uint64_t, int16_t> colour_codes_, linetype_codes_, width_codes_, text_font_codes_;
  std::unordered_map<uint64_t, FontMetrics> font_metrics_;
  // The user widths with their codes, so that equal values share one.
  std::vector<std::pair<double, int16_t>> user_width_values_;
  std::vector<uint64_t> invisible_;
  // Pairs of item and layer code, sorted by item with the later layer last among equals; LayerOf
  // depends on that order.
  std::vector<std::pair<uint64_t, int16_t>> layer_of_item_;
  std::vector<LayerRecord> layer_records_;
  std::unordered_map<uint64_t, uint64_t> figure_of_map_;
  // The assemblies as the file orders them. assemblies_ below holds the same ones after
  // OrderAssemblies has moved needed ones forward, and that is the order of writing.
  std::vector<Assembly> file_assemblies_;
  std::vector<Assembly> assemblies_;
  // From a composite curve's instance number to its place among the written composite curves,
  // counted from 1. Set by OrderAssemblies and read by the hatches.
  std::unordered_map<uint64_t, int64_t> curve_codes_;
  std::vector<uint64_t> presentation_sizes_;
};

}  // namespace

// The file must have been indexed, since the mapping starts from its lists by kind. Records go to
// the sink in the order they are made, and a failure part of the way leaves those already taken
// with the sink. plain_forms switches on the quick reading of curve occurrences and trimmed lines,
// which is meant to change the speed and not the records.
void MapAp202(P21File& file, SfcRecordSink& sink, P21Notes& notes, bool plain_forms) {
  Ap202Mapping mapping(file, sink, notes, plain_forms);
  mapping.set_presentation_sizes(file.InFileOrder(P21Kind::kPresentationSize));
  mapping.Run();
}

}  // namespace tavlo
