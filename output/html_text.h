// Text of the drawing inside the HTML report: UTF-8 with the markup characters escaped.
#pragma once

#include <string>
#include <string_view>

#include "textio/sjis_text.h"

namespace tavlo::output {

// Appends the text as HTML text or attribute value: "&", "<", ">" and '"' as references, and the
// characters a document may not hold (controls, noncharacters) as a blank.
void AppendHtml(std::string& out, SjisView text);
std::string Html(SjisView text);
// UTF-8 that a page may hold already (AppendPlain), its markup characters escaped.
void AppendHtmlUtf8(std::string& out, std::string_view safe_utf8);
// The text as UTF-8 a page may hold, unescaped (the controls and noncharacters as a blank), cut at a
// character to at most `max_bytes`.
void AppendPlain(std::string& out, SjisView text, size_t max_bytes = std::string::npos);
// How many UTF-16 units a script counts in the text.
size_t Utf16Length(std::string_view utf8);
// Safe UTF-8 as a JSON string inside the page's script data: quoted, its quotes and backslashes
// escaped, and "<" as \u003c.
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace tavlo::output
