// An ISO 10303-21 exchange file (a drawing's P21 form) as its header and an index of its instances:
// each instance's number, place in the file and entity kind, and any instance parsed again from the
// file when it is asked for. Only the index stays in memory, never the instances.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/stop_request.h"

namespace tavlo {

// The entity kinds the drawing's mapping starts from or checks, told from an instance's entity name
// (or, for a complex instance, from the names of its partial instances) while the file is indexed.
enum class P21Kind : uint8_t {
  kOther,
  // Definition tables.
  kPreDefinedColour,
  kColourRgb,
  kPreDefinedCurveFont,
  kCurveStyleFont,
  kWidth,  // LENGTH_MEASURE_WITH_UNIT
  kTextFont,
  // Assemblies, the sheet and what hangs on it.
  kCompositeCurve,
  kSubfigureRepresentation,
  kSymbolRepresentationMap,
  kSheetRevision,
  kSheetRevisionUsage,
  kTitle,
  kContractAssignment,
  kApprovalAssignment,
  kApprovalDateTime,
  kOrganizationAssignment,
  kPresentationSize,
  kLayerAssignment,
  kLayerUsage,
  kInvisibility,
  // Styled occurrences and callouts: what the assemblies and the sheet list.
  kCurveOccurrence,
  kTextOccurrence,
  kSymbolOccurrence,
  kFillAreaOccurrence,
  kSubfigureOccurrence,
  kCallout,
  kStructuredCallout,  // the callout of a dimension that holds only its text
  kStyledItem,         // a simple STYLED_ITEM: the wrapper of a callout placed on the sheet
  kCount,
};
// The kinds whose instances the index lists in file order.
inline constexpr P21Kind kLastListedKind = P21Kind::kInvisibility;

// One parameter of a parsed instance. Texts are views into the instance's own copy of its bytes.
struct P21Value {
  enum class Type : uint8_t {
    kList,
    kReference,
    kInteger,
    kReal,
    kString,       // the text between the apostrophes, escapes and doubled apostrophes as written
    kEnumeration,  // the text between the dots
    kTyped,        // KEYWORD(value): the keyword, and the value as its one element
    kUnset,        // $
    kDerived,      // *
    kBinary,
  };
  Type type = Type::kUnset;
  uint32_t end = 0;    // the node after this one and everything inside it
  uint32_t count = 0;  // a list's elements (a typed parameter has one)
  uint64_t reference = 0;
  std::string_view text;
};

class P21Instance;
struct P21Header;

// A parameter with what lies inside it: lists and typed parameters have elements.
class P21Node {
 public:
  P21Node() = default;
  P21Node(const P21Instance* instance, uint32_t index) : instance_(instance), index_(index) {}

  bool valid() const { return instance_ != nullptr; }
  P21Value::Type type() const;
  bool Is(P21Value::Type type) const { return valid() && this->type() == type; }
  bool IsNumber() const { return Is(P21Value::Type::kInteger) || Is(P21Value::Type::kReal); }
  // The elements of a list (or the value of a typed parameter): how many, and the k-th (from 0); an
  // element beyond them is an invalid node.
  size_t Count() const;
  P21Node operator[](size_t k) const;
  uint64_t Reference() const;
  // A number's value (an integer or a real); NaN for anything else.
  double Number() const;
  std::string_view Text() const;
  // A typed parameter's keyword matches `keyword` (ASCII case aside).
  bool IsTyped(std::string_view keyword) const;

 private:
  const P21Value& value() const;
  const P21Instance* instance_ = nullptr;
  uint32_t index_ = 0;
};

// One instance as parsed from the file: a simple instance has one partial instance, a complex one
// several, each an entity name and the list of its own parameters.
class P21Instance {
 public:
  uint64_t id() const { return id_; }
  bool complex() const { return complex_; }
  size_t PartialCount() const { return partials_.size(); }
  std::string_view PartialName(size_t k) const { return partials_[k].name; }
  // The parameters of the partial instance named `name` (ASCII case aside); an invalid node when the
  // instance has none of that name.
  P21Node Partial(std::string_view name) const;
  bool Has(std::string_view name) const { return Partial(name).valid(); }
  // The parameters of the first (for a simple instance the only) partial instance.
  P21Node First() const { return partials_.empty() ? P21Node() : P21Node(this, partials_[0].list); }

 private:
  friend class P21File;
  friend class P21Node;
  friend class P21Parser;
  friend std::optional<P21Header> ParseP21Header(std::string_view text, uint64_t* data_start);
  struct PartialEntry {
    std::string_view name;
    uint32_t list = 0;
  };
  // Where the last element asked for stands, so that reading a long list in order costs a step each.
  struct Cursor {
    uint32_t list = UINT32_MAX;
    size_t k = 0;
    uint32_t node = 0;
  };
  mutable Cursor cursor_;
  uint64_t id_ = 0;
  bool complex_ = false;
  std::string bytes_;
  std::vector<P21Value> nodes_;
  std::vector<PartialEntry> partials_;
};

// The header entities a reader needs, their strings as written (escapes undecoded).
struct P21Header {
  std::vector<std::string> descriptions;  // FILE_DESCRIPTION's first parameter
  std::string implementation_level;       // its second
  // FILE_NAME's parameters, written again on one line as a Part 21 parameter list without its
  // parentheses; empty when the header has none.
  std::string file_name_parameters;
  std::vector<std::string> schemas;  // FILE_SCHEMA's
};

// Where a comment of the data section stands, for readers of the feature comments.
struct P21Comment {
  uint64_t offset = 0;
  std::string_view text;  // "/*" ... "*/", valid while the handler runs
};

// The header of Part 21 text that starts with it, and where its data section starts; nothing when the
// text ends before the header does or the header does not parse. Fails the conversion for text that
// is no exchange file.
std::optional<P21Header> ParseP21Header(std::string_view text, uint64_t* data_start = nullptr);

class P21File {
 public:
  // Opens the file (one descriptor serves every reading of it) and reads its header. Fails the
  // conversion when it is no ISO 10303-21 file.
  explicit P21File(const std::string& path);
  ~P21File();
  P21File(const P21File&) = delete;
  P21File& operator=(const P21File&) = delete;

  // The request that ends the reading at the next instance (none by default).
  void set_stop(const StopRequest* stop) { stop_ = stop; }
  const P21Header& header() const { return header_; }
  uint64_t size() const { return size_; }
  // Whether the file still is as it was when it was opened (its size and modification time).
  bool Unchanged() const;

  // Reads the data section once, lexically checked, and indexes every instance. Fails the
  // conversion on an unterminated string or instance, an instance number given twice or a data
  // section that does not end.
  void Index();
  // The same reading without an index, handing every comment of the data section to `handler`.
  void ReadComments(const std::function<void(const P21Comment&)>& handler) { Scan(&handler, false); }

  size_t InstanceCount() const { return ids_.size(); }
  // The instances of a listed kind (up to kLastListedKind), in file order.
  const std::vector<uint64_t>& InFileOrder(P21Kind kind) const { return listed_[static_cast<size_t>(kind)]; }
  // The curve occurrences whose styled item is a composite curve: (curve, occurrence), by curve.
  const std::vector<std::pair<uint64_t, uint64_t>>& CompositeCurveOccurrences() const {
    return composite_curve_occurrences_;
  }
  bool Exists(uint64_t id) const { return Find(id) != kNotFound; }
  // Where the instance starts in the file (instances are listed in file order by it).
  uint64_t OffsetOf(uint64_t id) const {
    size_t k = Find(id);
    return k == kNotFound ? 0 : offsets_[k];
  }
  // kOther for an instance of no listed kind, kCount for one that does not exist.
  P21Kind KindOf(uint64_t id) const;
  // Parses instance `id` into `into`. Fails naming `referrer` (the instance whose parameter gave the
  // number; 0 for none) when there is no such instance, and naming `id` when it does not parse.
  void Read(uint64_t id, P21Instance& into, uint64_t referrer);
  // The bytes of instance `id` as the file holds them, "#id=" to ";", for a reader that looks at a
  // small instance without parsing it; valid until the next call. Fails as Read does for an instance
  // that does not exist.
  std::string_view Bytes(uint64_t id, uint64_t referrer);
  // The line (from 1) on which instance `id` starts; 0 when there is no such instance.
  int64_t LineOf(uint64_t id) const;
  // "#12（34行目）", for messages.
  std::string Name(uint64_t id) const;

 private:
  using CommentHandler = std::function<void(const P21Comment&)>;
  static constexpr size_t kNotFound = static_cast<size_t>(-1);
  void ReadHeader();
  void Scan(const CommentHandler* comments, bool indexing);
  size_t Find(uint64_t id) const;
  size_t FindOrFail(uint64_t id, uint64_t referrer) const;
  void ReadBytes(uint64_t offset, size_t length, std::string& into);
  int64_t LineAtOffset(uint64_t offset) const;

  void StopIfRequested() const;

  std::string path_;
  const StopRequest* stop_ = nullptr;
  int fd_ = -1;
  uint64_t size_ = 0;
  int64_t modified_ns_ = 0;
  uint64_t data_start_ = 0;
  P21Header header_;
  // The index, by instance number.
  std::vector<uint64_t> ids_;
  std::vector<uint64_t> offsets_;
  std::vector<uint32_t> lengths_;
  std::vector<P21Kind> kinds_;
  mutable size_t hint_ = 0;
  std::vector<std::vector<uint64_t>> listed_;
  std::vector<std::pair<uint64_t, uint64_t>> composite_curve_occurrences_;
  // The file in blocks, as the instances are read again.
  struct Block {
    uint64_t number = UINT64_MAX;
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  std::vector<Block> blocks_;
  std::string bytes_;  // what Bytes() gave last
};

}  // namespace tavlo
