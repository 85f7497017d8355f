// The mount table read once for both questions: which volumes the window offers, and what kind of drive
// a folder lies on.
#include "platform/volumes.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace tavlo {
namespace {

// Mount points in /proc/self/mounts write space, tab, newline and backslash as octal escapes ("\040").
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Every mount of the table by its mount point; a later mount over the same point is the one seen.
std::map<std::string, Volume> MountTable(std::string_view mounts_text) {
  std::map<std::string, Volume> all;
  std::istringstream lines{std::string(mounts_text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, mount_point, fs_type;
    if (!(fields >> device >> mount_point >> fs_type)) continue;
    mount_point = UnescapeMountField(mount_point);
    if (mount_point.empty() || mount_point[0] != '/') continue;
    if (mount_point.size() > 1 && mount_point.back() == '/') mount_point.pop_back();
    all[mount_point] = Volume{mount_point, fs_type, DriveTypeOfFileSystem(fs_type)};
  }
  return all;
}

std::string MachineMountTable() {
  std::ifstream mounts("/proc/self/mounts");
  std::stringstream text;
  text << mounts.rdbuf();
  return text.str();
}

// The mount point of the table that holds `folder`: the longest one above it.
const Volume* HoldingMount(const std::map<std::string, Volume>& all, const std::string& folder) {
  const Volume* best = nullptr;
  for (const auto& [mount_point, volume] : all) {
    if (IsInside(folder, mount_point) &&
        (best == nullptr || mount_point.size() >= best->mount_point.size())) {
      best = &volume;
    }
  }
  return best;
}

// The kernel's and the service manager's own mounts: nothing a person keeps drawings on. Removable
// disks mounted under /run/media stay.
bool IsSystemArea(const std::string& mount_point) {
  for (const char* area : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
    if (IsInside(mount_point, area)) return !IsInside(mount_point, "/run/media");
  }
  return false;
}

}  // namespace

DriveType DriveTypeOfFileSystem(const std::string& fs_type) {
  static constexpr std::string_view kNetwork[] = {
      "nfs",         "nfs4",  "cifs",   "smb3",        "smbfs",     "fuse.sshfs",     "sshfs",
      "afs",         "ncpfs", "coda",   "ceph",        "glusterfs", "fuse.glusterfs", "davfs",
      "fuse.davfs2", "9p",    "lustre", "fuse.rclone", "fuse.s3fs", "gfs2",           "ocfs2"};
  static constexpr std::string_view kOptical[] = {"iso9660", "udf"};
  static constexpr std::string_view kRam[] = {"tmpfs", "ramfs"};
  static constexpr std::string_view kRemovable[] = {"vfat", "msdos", "exfat"};
  static constexpr std::string_view kFixed[] = {"ext2", "ext3", "ext4",     "xfs",     "btrfs",    "zfs",
                                                "f2fs", "jfs",  "reiserfs", "nilfs2",  "bcachefs", "hfsplus",
                                                "apfs", "ntfs", "ntfs3",    "fuseblk", "overlay"};
  auto in = [&fs_type](const auto& list) {
    return std::find(std::begin(list), std::end(list), fs_type) != std::end(list);
  };
  if (in(kNetwork)) return DriveType::kNetwork;
  if (in(kOptical)) return DriveType::kOptical;
  if (in(kRam)) return DriveType::kRamDisk;
  if (in(kRemovable)) return DriveType::kRemovable;
  if (in(kFixed)) return DriveType::kFixed;
  return DriveType::kUnknown;
}

DriveType DriveTypeOf(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return DriveType::kUnknown;
  std::string path = resolved;
  free(resolved);
  const std::map<std::string, Volume> all = MountTable(MachineMountTable());
  const Volume* mount = HoldingMount(all, path);
  return mount != nullptr ? mount->type : DriveType::kUnknown;
}

bool DriveAccepted(DriveType type) {
  return type == DriveType::kRemovable || type == DriveType::kFixed || type == DriveType::kRamDisk;
}

bool IsInside(const std::string& folder, const std::string& mount_point) {
  if (mount_point == "/") return !folder.empty() && folder[0] == '/';
  return folder.compare(0, mount_point.size(), mount_point) == 0 &&
         (folder.size() == mount_point.size() || folder[mount_point.size()] == '/');
}

std::vector<Volume> VolumesOf(std::string_view mounts_text, const std::string& start_folder) {
  std::map<std::string, Volume> all = MountTable(mounts_text);
  const Volume* start_mount = HoldingMount(all, start_folder);
  const std::string start_point = start_mount != nullptr ? start_mount->mount_point : std::string();
  std::vector<Volume> volumes;
  for (auto& [mount_point, volume] : all) {
    bool offered = volume.type != DriveType::kUnknown && !IsSystemArea(mount_point);
    if (offered || mount_point == start_point) volumes.push_back(std::move(volume));
  }
  return volumes;
}

std::vector<Volume> MountedVolumes(const std::string& start_folder) {
  std::vector<Volume> volumes = VolumesOf(MachineMountTable(), start_folder);
  // Files bound over files (containers mount /etc/hosts that way) are no volumes to browse.
  std::erase_if(volumes, [](const Volume& volume) {
    std::error_code ec;
    return !std::filesystem::is_directory(volume.mount_point, ec);
  });
  // A machine whose mount table could not be read still has its root to browse.
  if (volumes.empty()) volumes.push_back(Volume{"/", "", DriveTypeOf("/")});
  return volumes;
}

std::optional<size_t> VolumeIndexOf(const std::vector<Volume>& volumes, const std::string& folder) {
  std::optional<size_t> best;
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (IsInside(folder, volumes[i].mount_point) &&
        (!best || volumes[i].mount_point.size() > volumes[*best].mount_point.size())) {
      best = i;
    }
  }
  return best;
}

}  // namespace tavlo
