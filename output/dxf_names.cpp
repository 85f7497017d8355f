// Names for the tables of a DXF file written from a drawing: what DXF readers accept, one entry per
// name.
#include "output/dxf_names.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "output/dxf_strings.h"

namespace tavlo {

namespace {

constexpr std::u16string_view kRefused = u"<>/\\\":;?*|=`";

SjisText Acceptable(SjisView name) {
  if (name.empty()) return Ascii("_");
  SjisText text(name.substr(0, dxf::kNameCharacters));
  for (SjisChar& c : text) {
    if (c < 0x20 || c == 0x7F || kRefused.find(c) != std::u16string_view::npos) c = u'_';
  }
  return text;
}

// DXF readers look table names up without regard to the case of ASCII letters; two-byte letters
// are distinct characters to them.
SjisText Folded(SjisView name) {
  SjisText key(name);
  for (SjisChar& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<SjisChar>(c - u'a' + u'A');
  }
  return key;
}

// A name with the suffix that sets it apart, within the length of a table name.
SjisText WithSuffix(SjisView name, int suffix) {
  const SjisText ending = Ascii("_" + std::to_string(suffix));
  return SjisText(name.substr(0, dxf::kNameCharacters - ending.size())) + ending;
}

}  // namespace

std::vector<SjisText> DxfTableNames(std::span<const SjisText> names) {
  std::vector<SjisText> result;
  result.reserve(names.size());
  // A suffix keeps clear of every name of the table, so that a later name the drawing wrote with
  // that suffix itself keeps its name.
  std::unordered_set<SjisText> taken;
  for (SjisView name : names) {
    result.push_back(Acceptable(name));
    taken.insert(Folded(result.back()));
  }
  std::unordered_set<SjisText> written;
  for (SjisText& name : result) {
    if (written.insert(Folded(name)).second) continue;
    for (int suffix = 2;; ++suffix) {
      SjisText candidate = WithSuffix(name, suffix);
      if (taken.insert(Folded(candidate)).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
  return result;
}

SjisText DxfNameSequence::Next(SjisView name) {
  SjisText acceptable = Acceptable(name);
  if (taken_.insert(Folded(acceptable)).second) return acceptable;
  for (int suffix = 2;; ++suffix) {
    SjisText candidate = WithSuffix(acceptable, suffix);
    if (taken_.insert(Folded(candidate)).second) return candidate;
  }
}

}  // namespace tavlo
