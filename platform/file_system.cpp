// Stub: to be written.
#include "platform/file_system.h"

namespace tavlo {
std::string CurrentFolder() { return "."; }
void CreateFolderQuietly(const std::string&) {}
int DeleteMatching(const std::string&) { return 0; }
bool WildcardMatches(const std::string&, const std::string&) { return false; }
DriveType DriveTypeOf(const std::string&) { return DriveType::kFixed; }
DriveType DriveTypeOfFileSystem(const std::string&) { return DriveType::kFixed; }
bool CanOpenForReading(const std::string&) { return false; }
}  // namespace tavlo
