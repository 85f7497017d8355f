// Stub: to be written.
#include "textio/text_reader.h"

namespace tavlo {
TextReader::TextReader(std::string path, LineEnds line_ends) : path_(std::move(path)), line_ends_(line_ends) {}
TextReader::~TextReader() = default;
SjisText TextReader::ReadLine() { return {}; }
bool TextReader::ReadLineBytes(std::string&) { return false; }
double TextReader::ReadNumber() { return 0; }
bool TextReader::AtEnd() { return true; }
bool TextReader::HasNoCarriageReturn(const std::string&) { return false; }
bool TextReader::Fill() { return false; }
int TextReader::Peek() { return -1; }
void TextReader::Skip() {}
}  // namespace tavlo
