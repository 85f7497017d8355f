// Failing a conversion with a message written as a UTF-8 literal.
#include "textio/conversion_failure.h"

namespace tavlo {

void Fail(std::string_view utf8_message) { throw ConversionFailure(FromUtf8(utf8_message)); }

}  // namespace tavlo
