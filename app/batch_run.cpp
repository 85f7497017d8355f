// Stub: to be written.
#include "app/batch_run.h"

namespace tavlo {
std::string BaseNameOf(const std::string& f) { return f.substr(0, f.find(".")); }
std::vector<std::string> ExtensionList(int16_t) { return {}; }
int16_t RepairFlagsOf(const BatchRequest&) { return 0; }
BatchOutcome RunBatch(const BatchRequest&, MessageBox&, const BatchHooks&) { return BatchOutcome::kConverted; }
}  // namespace tavlo
