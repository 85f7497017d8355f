// A zip archive read through the system's zip library: its member names, and one member unpacked
// piece by piece. Nothing of a member's name is ever used as a path.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

class ZipArchive {
 public:
  enum class Problem {
    kNone,
    kCannotOpen,     // the file cannot be opened for reading
    kNotZip,         // not a zip archive
    kDamaged,        // inconsistent, truncated, or a member whose CRC-32 does not match
    kEncrypted,      // a member that needs a password
    kMethodUnknown,  // a compression method the library does not have
    kOther,          // any other error of the library
  };

  // Opens the archive (a regular file, or a link to one).
  explicit ZipArchive(const std::string& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  Problem problem() const { return problem_; }
  // The library's own words for the last problem, for a message's detail.
  const std::string& detail() const { return detail_; }

  // The members' names as the archive stores them (bytes: Shift-JIS or UTF-8); a folder's ends in "/".
  const std::vector<std::string>& names() const { return names_; }
  // Unpacks member `index`, handing its bytes to `take` in pieces as they come; false with problem()
  // set when its data cannot be read (a CRC-32 that does not match included). `take` may throw: the
  // archive stays sound and is closed with this object.
  bool Unpack(size_t index, const std::function<void(std::string_view)>& take);
  // The first `limit` bytes of member `index` (fewer for a shorter member), unchecked; false when they
  // cannot be read.
  bool UnpackHead(size_t index, size_t limit, std::string& head);
  // The members whose names end in one of `extensions` (".sfc", any case), by their indexes (a
  // folder's name is no member's).
  std::vector<size_t> MembersEndingIn(std::initializer_list<std::string_view> extensions) const;

 private:
  struct Handle;
  void SetProblem(int zip_error_code);
  std::unique_ptr<Handle> handle_;
  Problem problem_ = Problem::kNone;
  std::string detail_;
  std::vector<std::string> names_;
};

}  // namespace tavlo
