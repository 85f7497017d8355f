// The platform layer without the window: drive types and the volumes of a mount table, who holds a
// lock, what a folder holds, where the user's own folders are, and the private folders of runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folder_contents.h"
#include "platform/lock_holder.h"
#include "platform/user_folders.h"
#include "platform/volumes.h"
#include "tests/test_support.h"

namespace tavlo {
namespace {

// Network shares and optical discs get the warning; local, removable and RAM disks do not, and a
// type nobody knows is warned about rather than trusted.
TEST(DriveTypes, FollowTheFileSystem) {
  const struct {
    const char* fs_type;
    DriveType type;
  } cases[] = {
      {"ext4", DriveType::kFixed},      {"ext3", DriveType::kFixed},      {"xfs", DriveType::kFixed},
      {"btrfs", DriveType::kFixed},     {"zfs", DriveType::kFixed},       {"f2fs", DriveType::kFixed},
      {"ntfs3", DriveType::kFixed},     {"fuseblk", DriveType::kFixed},   {"overlay", DriveType::kFixed},
      {"vfat", DriveType::kRemovable},  {"exfat", DriveType::kRemovable}, {"tmpfs", DriveType::kRamDisk},
      {"ramfs", DriveType::kRamDisk},   {"nfs", DriveType::kNetwork},     {"nfs4", DriveType::kNetwork},
      {"cifs", DriveType::kNetwork},    {"smb3", DriveType::kNetwork},    {"fuse.sshfs", DriveType::kNetwork},
      {"9p", DriveType::kNetwork},      {"ceph", DriveType::kNetwork},    {"davfs", DriveType::kNetwork},
      {"iso9660", DriveType::kOptical}, {"udf", DriveType::kOptical},     {"proc", DriveType::kUnknown},
      {"weirdfs", DriveType::kUnknown}, {"", DriveType::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DriveTypeOfFileSystem(c.fs_type), c.type) << c.fs_type;
    const bool accepted =
        c.type == DriveType::kFixed || c.type == DriveType::kRemovable || c.type == DriveType::kRamDisk;
    EXPECT_EQ(DriveAccepted(c.type), accepted) << c.fs_type;
  }
  EXPECT_EQ(DriveTypeOf("/no/such/folder/anywhere"), DriveType::kUnknown);
}

// On the running machine, a folder's drive type is that of the volume the window would offer for it.
TEST(DriveTypes, OfAFolderOnTheMachine) {
  testing::TempFolder folder;
  const std::string real = std::filesystem::canonical(folder.path()).string();
  std::vector<Volume> volumes = MountedVolumes(real);
  std::optional<size_t> index = VolumeIndexOf(volumes, real);
  ASSERT_TRUE(index);
  EXPECT_EQ(DriveTypeOf(folder.path()), volumes[*index].type);
}

TEST(Volumes, RealVolumesFromTheMountTable) {
  const char mounts[] =
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/vda1 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "/dev/sdb1 /run/media/aki/USB\\040STICK vfat rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "/dev/sr0 /media/cd iso9660 ro 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/loop3 /snap/core/123 squashfs ro 0 0\n"
      "/dev/sdc1 /data ext4 rw 0 0\n"
      "/dev/sdd1 /data xfs rw 0 0\n"
      "portal /run/user/1000/doc fuse.portal rw 0 0\n";
  std::vector<Volume> volumes = VolumesOf(mounts, "/home/aki/");
  std::vector<std::pair<std::string, DriveType>> got;
  got.reserve(volumes.size());
  for (const Volume& v : volumes) got.emplace_back(v.mount_point, v.type);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, DriveType>>{
                     {"/", DriveType::kFixed},
                     {"/data", DriveType::kFixed},  // mounted over: the later mount is the one seen
                     {"/media/cd", DriveType::kOptical},
                     {"/mnt/nfs", DriveType::kNetwork},
                     {"/run/media/aki/USB STICK", DriveType::kRemovable},
                     {"/tmp", DriveType::kRamDisk},
                 }));
  EXPECT_EQ(volumes[1].fs_type, "xfs");

  // The start folder's own volume is offered even when it is of a kind the list leaves out.
  std::vector<Volume> from_run = VolumesOf(mounts, "/run/user/1000/tavlo/");
  ASSERT_TRUE(VolumeIndexOf(from_run, "/run/user/1000/tavlo/"));
  EXPECT_EQ(from_run[*VolumeIndexOf(from_run, "/run/user/1000/tavlo/")].mount_point, "/run/user/1000");

  // A mount point is a whole folder name: "/data" does not hold "/database".
  EXPECT_EQ(volumes[*VolumeIndexOf(volumes, "/database/x/")].mount_point, "/");
  EXPECT_EQ(volumes[*VolumeIndexOf(volumes, "/data/x/")].mount_point, "/data");
  EXPECT_EQ(volumes[*VolumeIndexOf(volumes, "/data")].mount_point, "/data");
  EXPECT_FALSE(VolumeIndexOf(volumes, "relative/folder"));
}

// The holder of a lock, from the system's table of locks: the process of the lock on the file's
// device and inode; a waiter holds nothing; on a layered file system, whose locks are listed on the
// layer's device, a lock on the inode alone.
TEST(LockHolders, FromTheTableOfLocks) {
  const std::string table =
      "1: POSIX  ADVISORY  WRITE 311 fe:00:77 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 2571 fe:01:1234 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 2600 fe:01:1234 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 4000 00:2c:999 0 EOF\n";
  EXPECT_EQ(LockingProcessIn(table, 0xfe, 0x01, 1234), 2571);
  EXPECT_EQ(LockingProcessIn(table, 0xfe, 0x00, 77), 311);
  EXPECT_EQ(LockingProcessIn(table, 0x00, 0x55, 999), 4000);
  EXPECT_EQ(LockingProcessIn(table, 0xfe, 0x01, 1235), std::nullopt);
  EXPECT_EQ(LockingProcessIn("", 0xfe, 0x01, 1234), std::nullopt);
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderContents, DrawingsAndFoldersAsTheWindowListsThem) {
  testing::TempFolder folder;
  for (const char* sub : {"sub", ".git", "x.sfc"}) std::filesystem::create_directory(folder.File(sub));
  auto header = [](const std::string& name, const char* line_end) {
    return "ISO-10303-21;" + std::string(line_end) + "HEADER;" + line_end + "FILE_NAME('" + name +
           "','2024-05-01T10:00:00');" + line_end + "ENDSEC;" + line_end + "DATA;" + line_end;
  };
  for (const char* name :
       {"notes.txt", "plan.sfc.bak", ".hidden.sfc", "Bridge.sfc", "Bgone.sfc", "c.Sfc", "Bc.sfc"}) {
    testing::WriteFile(folder.File(name), "");
  }
  // Repaired copies beside their drawings, in either case of the drawing, the copy's lines closed by
  // CR LF whatever the drawing's were.
  testing::WriteFile(folder.File("b.sfc"), header("b.sfc", "\n") + "#10 = x\n");
  testing::WriteFile(folder.File("Bb.sfc"), header("b.sfc", "\r\n") + "#10 = x\r\n");
  testing::WriteFile(folder.File("A.SFC"), header("A.SFC", "\r\n"));
  testing::WriteFile(folder.File("BA.sfc"), header("A.SFC", "\r\n"));
  testing::WriteFile(folder.File("BBb.sfc"), header("b.sfc", "\r\n"));
  // The first basement beside the first floor: a drawing of its own, with a header of its own.
  testing::WriteFile(folder.File("1F.sfc"), header("1F.sfc", "\r\n"));
  testing::WriteFile(folder.File("B1F.sfc"), header("B1F.sfc", "\r\n"));
  EXPECT_EQ(Sorted(DrawingNames(folder.path(), IsRepairedCopyOf)),
            (std::vector<std::string>{"1F.sfc", "A.SFC", "B1F.sfc", "Bc.sfc", "Bgone.sfc", "Bridge.sfc",
                                      "b.sfc", "c.Sfc"}));
  EXPECT_EQ(Sorted(SubfolderNames(folder.path())), (std::vector<std::string>{"sub", "x.sfc"}));
  EXPECT_TRUE(DrawingNames(folder.File("missing/"), IsRepairedCopyOf).empty());
}

// The copy's test is the caller's: it is asked of a "B" + name + ".sfc" and each drawing of that name in
// any form, and of nothing else.
TEST(FolderContents, TheListAsksWhetherACopyIsTheCopyOfADrawingOfItsNameInEveryForm) {
  testing::TempFolder folder;
  for (const char* name :
       {"plan.P21", "Bplan.sfc", "site.sfz", "site.p2z", "BSITE.SFC", "Bsite.p21", "Bx.sfc"}) {
    testing::WriteFile(folder.File(name), "");
  }
  std::vector<std::string> asked;
  auto copies = [&](const std::string& copy, const std::string& drawing) {
    asked.push_back(copy.substr(folder.path().size()) + " " + drawing.substr(folder.path().size()));
    return drawing.ends_with(".P21") || drawing.ends_with(".p2z");
  };
  EXPECT_EQ(Sorted(DrawingNames(folder.path(), copies)),
            (std::vector<std::string>{"Bsite.p21", "Bx.sfc", "plan.P21", "site.p2z", "site.sfz"}));
  EXPECT_EQ(Sorted(asked),
            (std::vector<std::string>{"BSITE.SFC site.p2z", "BSITE.SFC site.sfz", "Bplan.sfc plan.P21"}));
}

TEST(FolderContents, ADrawingIsFoundWithoutRegardToCase) {
  testing::TempFolder folder;
  testing::WriteFile(folder.File("PLAN.SFC"), "");
  testing::WriteFile(folder.File("site.sfc"), "");
  testing::WriteFile(folder.File("SITE.SFC"), "");
  std::filesystem::create_directory(folder.File("dir.sfc"));
  EXPECT_EQ(FindDrawing(folder.path(), "PLAN.sfc"), folder.File("PLAN.SFC"));
  EXPECT_EQ(FindDrawing(folder.path(), "site.sfc"), folder.File("site.sfc"));  // the exact name wins
  EXPECT_EQ(FindDrawing(folder.path(), "Site.sfc"), folder.File("SITE.SFC"));  // then byte order
  EXPECT_EQ(FindDrawing(folder.path(), "dir.sfc"), "");
  EXPECT_EQ(FindDrawing(folder.path(), "none.sfc"), "");

  EXPECT_EQ(KindOfPath(folder.File("PLAN.SFC")), PathKind::kPlainFile);
  EXPECT_EQ(KindOfPath(folder.File("dir.sfc")), PathKind::kFolder);
  EXPECT_EQ(KindOfPath(folder.File("none.sfc")), PathKind::kMissing);
  EXPECT_EQ(KindOfPath("/dev/null"), PathKind::kOther);
  EXPECT_TRUE(HasDrawingExtension("a.SfC"));
  EXPECT_FALSE(HasDrawingExtension("a.sfc.txt"));
  EXPECT_FALSE(HasDrawingExtension("sfc"));
}

// Sets an environment variable for one test, and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
};

TEST(UserFolders, CacheFolderFollowsTheDesktopsRule) {
  ScopedEnv home("HOME", "/home/aki/");
  {
    ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(HomeFolder(), "/home/aki");
    EXPECT_EQ(CacheFolder(), "/home/aki/.cache");
  }
  {
    ScopedEnv cache("XDG_CACHE_HOME", "/var/cache/aki/");
    EXPECT_EQ(CacheFolder(), "/var/cache/aki");
  }
  {
    ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");  // not valid: passed over
    EXPECT_EQ(CacheFolder(), "/home/aki/.cache");
  }
}

TEST(UserFolders, FoldersMadeCheckedAndRemoved) {
  testing::TempFolder folder;
  const std::string deep = folder.File("a/b/c");
  CreateFoldersQuietly(deep);
  EXPECT_TRUE(IsWritableFolder(deep));
  testing::WriteFile(folder.File("file"), "");
  EXPECT_FALSE(IsWritableFolder(folder.File("file")));
  EXPECT_FALSE(IsWritableFolder(folder.File("missing")));

  ScopedEnv tmp("TMPDIR", folder.path().c_str());
  std::string made;
  {
    PrivateFolder private_folder;
    ASSERT_TRUE(private_folder.Make("tavlo-"));
    made = private_folder.path();
    EXPECT_EQ(made.rfind(folder.File("tavlo-"), 0), 0u) << made;
    EXPECT_EQ(std::filesystem::status(made).permissions(), std::filesystem::perms::owner_all);
    // Its removal takes the folder and what is in it, and a link inside goes as a link.
    std::filesystem::create_directories(made + "MEMO/PFG");
    testing::WriteFile(folder.File("kept"), "mine");
    std::filesystem::create_symlink(folder.File("kept"), made + "MEMO/link");
    std::filesystem::create_directory_symlink(folder.File("a"), made + "MEMO/folder-link");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_EQ(testing::ReadFile(folder.File("kept")), "mine");
  EXPECT_TRUE(IsWritableFolder(deep));
}

// A private folder whose run died (killed before it could remove it) goes with the next run's sweep;
// one that a live run holds, one kept on purpose, and anything else named otherwise stay.
TEST(UserFolders, TheSweepTakesOnlyPrivateFoldersOfDeadRuns) {
  testing::TempFolder folder;
  ScopedEnv tmp("TMPDIR", folder.path().c_str());
  PrivateFolder live, kept;
  ASSERT_TRUE(live.Make("tavlo-"));
  ASSERT_TRUE(kept.Make("tavlo-keep-"));
  kept.Keep();
  for (const char* name :
       {"tavlo-Dead01/MEMO/PFG", "tavlo-Dead02", "tavlo-Busy01/MEMO", "tavlo-toolong1", "other-Dead01"}) {
    std::filesystem::create_directories(folder.File(name));
  }
  testing::WriteFile(folder.File("tavlo-Dead01/MEMO/ALL.SAN"), "work");
  std::filesystem::create_directory_symlink(folder.File("other-Dead01"), folder.File("tavlo-Link01"));
  // A batch of an earlier version holds only its work folder's lock.
  const std::string busy_lock = folder.File("tavlo-Busy01/MEMO/TAVLO.LCK");
  testing::WriteFile(busy_lock, "");
  const int lock = open(busy_lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  EXPECT_EQ(RemoveDeadPrivateFolders("tavlo-"), 2);
  close(lock);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    left.push_back(entry.path().filename());
  }
  std::sort(left.begin(), left.end());
  const std::string live_name = std::filesystem::path(live.path()).parent_path().filename();
  const std::string kept_name = std::filesystem::path(kept.path()).parent_path().filename();
  std::vector<std::string> expected = {"other-Dead01",   "tavlo-Busy01", "tavlo-Link01",
                                       "tavlo-toolong1", live_name,      kept_name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(RemoveDeadPrivateFolders("tavlo-"), 1);  // the earlier version's batch has ended
  std::filesystem::remove_all(kept.path());
}

}  // namespace
}  // namespace tavlo
