// Text of the drawing inside the HTML report: UTF-8 with the markup characters escaped.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "textio/sjis_text.h"

namespace tavlo::output {

// Appends the text as HTML text or attribute value: "&", "<", ">" and '"' as references, and the
// characters a document may not hold (controls, noncharacters) as a blank.
void AppendHtml(std::string& out, SjisView text);
std::string Html(SjisView text);

// The same for the many texts of a drawing: each character is converted once and kept.
class HtmlText {
 public:
  void Append(std::string& out, SjisView text);

 private:
  // By Shift-JIS character: its length in UTF-8 (0 while not yet met), then its bytes.
  std::vector<std::array<char, 4>> utf8_;
};

}  // namespace tavlo::output
