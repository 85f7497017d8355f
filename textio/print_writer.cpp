// Stub: to be written.
#include "textio/print_writer.h"

namespace tavlo {
PrintItem Int(int16_t value, Sep sep) { return {value, sep}; }
PrintItem Dbl(double value, Sep sep) { return {value, sep}; }
PrintItem Fix(Fixed value, Sep sep) { return {value, sep}; }
PrintItem Text(SjisText value, Sep sep) { return {std::move(value), sep}; }
PrintWriter::PrintWriter(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {}
PrintWriter::~PrintWriter() = default;
void PrintWriter::PrintItems(std::initializer_list<PrintItem>) {}
void PrintWriter::PrintText(SjisView) {}
void PrintWriter::PrintBytes(std::string_view) {}
void PrintWriter::EndLine() {}
void PrintWriter::Commit() {}
void PrintWriter::Abandon() {}
void PrintWriter::Flush() {}
void PrintWriter::Append(std::string_view, int64_t) {}
}  // namespace tavlo
