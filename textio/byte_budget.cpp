// The budget's failure: the one exception type of a conversion, with the budget's message.
#include "textio/byte_budget.h"

#include "textio/conversion_failure.h"

namespace tavlo {

void ByteBudget::Exceeded() const { throw ConversionFailure(exceeded_); }

}  // namespace tavlo
