// The machine's volumes as the window offers them, read from the mount table, and the kind of drive a
// folder lies on (from the file system it is mounted with).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

enum class DriveType {
  kUnknown = 0,
  kRemovable = 1,
  kFixed = 2,
  kNetwork = 3,
  kOptical = 4,
  kRamDisk = 5,
};

// The kind of drive holding `folder`, from the file system type it is mounted with.
DriveType DriveTypeOf(const std::string& folder);
// The same rule on a file system type name as /proc/self/mounts gives it ("ext4", "nfs4", "tmpfs").
DriveType DriveTypeOfFileSystem(const std::string& fs_type);
// Removable disks, fixed disks and RAM disks hold the work files well; anything else gets the warning.
bool DriveAccepted(DriveType type);

// A mounted volume as Drive1 lists it.
struct Volume {
  std::string mount_point;  // file-system bytes; no closing "/" except for the root itself
  std::string fs_type;      // as /proc/self/mounts gives it
  DriveType type = DriveType::kUnknown;
};

// The volumes worth offering from a mount table in the form of /proc/self/mounts, sorted by mount
// point: no pseudo file systems and nothing of the system's own areas, but always the volume that
// holds `start_folder`. A mount point mounted over again is listed once.
std::vector<Volume> VolumesOf(std::string_view mounts_text, const std::string& start_folder);
// VolumesOf the running machine, keeping only mount points that are folders; never empty.
std::vector<Volume> MountedVolumes(const std::string& start_folder);
// The position of the volume holding `folder` (the longest mount point above it).
std::optional<size_t> VolumeIndexOf(const std::vector<Volume>& volumes, const std::string& folder);

// Whether `folder` is `mount_point` or lies below it: "/data" holds "/data/x" but not "/database".
bool IsInside(const std::string& folder, const std::string& mount_point);

}  // namespace tavlo
