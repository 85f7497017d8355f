// Zip archives through libzip: opened on a descriptor of our own, members read in pieces, every
// library handle closed however the reading ends.
#include "platform/zip_archive.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include "platform/file_system.h"

namespace tavlo {

// Opens a zip archive through libzip, lists its member names once and then reads members by index.
// The constructor fills names_ in the library's order, so a position from MembersEndingIn can go
// straight to Unpack or UnpackHead. A failed open leaves the archive pointer null, and both
// readers then return false at once. Unpack records its failures through SetProblem, while
// UnpackHead leaves problem() as it was.
struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive != nullptr) zip_discard(archive);
  }
};

namespace {

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// Expects a libzip ZIP_ER code, sorts it into the few kinds callers tell apart and keeps the
// library's wording in detail_.
void ZipArchive::SetProblem(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      problem_ = Problem::kNotZip;
      break;
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      problem_ = Problem::kDamaged;
      break;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      problem_ = Problem::kEncrypted;
      break;
    case ZIP_ER_COMPNOTSUPP:
      problem_ = Problem::kMethodUnknown;
      break;
    default:
      problem_ = Problem::kOther;
      break;
  }
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  detail_ = zip_error_strerror(&error);
  zip_error_fini(&error);
}

ZipArchive::ZipArchive(const std::string& path) : handle_(std::make_unique<Handle>()) {
  OpenedFile opened = OpenRegularForReading(path, true);
  if (opened.fd < 0) {
    problem_ = Problem::kCannotOpen;
    return;
  }
  int error = 0;
  // Checks the archive's structure as it opens; the descriptor is the library's from here on.
  handle_->archive = zip_fdopen(opened.fd, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // A failed zip_fdopen leaves the descriptor with the caller, so it is closed here and only here.
  if (handle_->archive == nullptr) {
    close(opened.fd);
    SetProblem(error);
    return;
  }
  zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(handle_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A member without a readable name still gets an entry, since skipping it would shift every
    // later index away from the library's.
    names_.emplace_back(name != nullptr ? name : "");
  }
}

ZipArchive::~ZipArchive() = default;

// Pieces already handed to take are not withdrawn when a later read or the closing check fails, so
// they count only once this returns true.
bool ZipArchive::Unpack(size_t index, const std::function<void(std::string_view)>& take) {
  if (handle_->archive == nullptr) return false;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(handle_->archive, index, 0, &stat) != 0) {
    SetProblem(zip_error_code_zip(zip_get_error(handle_->archive)));
    return false;
  }
  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE) {
    SetProblem(ZIP_ER_ENCRNOTSUPP);
    return false;
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(handle_->archive, index, 0));
  if (!file) {
    SetProblem(zip_error_code_zip(zip_get_error(handle_->archive)));
    return false;
  }
  // One buffer of 262144 bytes serves every read, so a view given to take holds only until that
  // call returns.
  std::string piece(size_t{256} << 10, '\0');
  for (;;) {
    zip_int64_t n = zip_fread(file.get(), piece.data(), piece.size());
    if (n < 0) {
      SetProblem(zip_error_code_zip(zip_file_get_error(file.get())));
      return false;
    }
    if (n == 0) break;
    take(std::string_view(piece.data(), static_cast<size_t>(n)));
  }
  // The CRC-32 is checked once the member has been read to its end.
  int closed = zip_fclose(file.release());
  // The unique_ptr has released the member, so its deleter cannot close it a second time.
  if (closed != 0) {
    SetProblem(closed);
    return false;
  }
  return true;
}

bool ZipArchive::UnpackHead(size_t index, size_t limit, std::string& head) {
  head.clear();
  if (handle_->archive == nullptr) return false;
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(handle_->archive, index, 0));
  if (!file) return false;
  head.resize(limit);
  size_t got = 0;
  // A read may give fewer bytes than asked for, so only zero bytes mean the member has ended.
  while (got < limit) {
    zip_int64_t n = zip_fread(file.get(), head.data() + got, limit - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return true;
}

std::vector<size_t> ZipArchive::MembersEndingIn(std::initializer_list<std::string_view> extensions) const {
  std::vector<size_t> members;
  for (size_t k = 0; k < names_.size(); ++k) {
    const std::string& name = names_[k];
    if (name.empty() || name.back() == '/') continue;
    const bool matches =
        std::any_of(extensions.begin(), extensions.end(), [&name](std::string_view extension) {
          // The length test keeps the start of the comparison inside the name: "a/PLAN.SFC" has 10
          // bytes, so ".sfc" is compared from offset 6.
          return name.size() >= extension.size() &&
                 std::equal(extension.begin(), extension.end(),
                            name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                            [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
        });
    if (matches) members.push_back(k);
  }
  return members;
}

}  // namespace tavlo
