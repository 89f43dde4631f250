/*
 * Tests reading mount table text in the Linux mountinfo format and choosing fixed drives from it.
 * parseMountInfo turns each well-formed line into a MountEntry. fixedDriveRoots filters those
 * entries through a DiskProbe whose two callbacks, faked here, look up a mount's block device and
 * test whether a path is a folder. It returns one mount point per local, non-removable device.
 */
#include "FixedDrives.h"

#include <gtest/gtest.h>
#include <map>

using namespace velk;

TEST(MountInfo, ReadsFieldsAroundOptionalTagsAndDecodesEscapes) {
    // The optional tags (shared:1, master:7) sit between the options and the lone "-", so the
    // fields after it are found from that separator, not by position. The sequences \040 and \134
    // are the octal escapes for a space and a backslash.
    auto mounts = parseMountInfo(
        "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
        "90 27 8:17 / /mnt/my\\040disk\\134x rw,nosuid - ext4 /dev/sdb1 rw\n"
        "91 27 0:44 /exports /srv/nfs rw master:7 shared:9 - nfs4 files:/exports rw,vers=4.2\n"
        "broken line\n");
    // The malformed "broken line" is skipped rather than turned into an entry.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].device, "8:2");
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[0].source, "/dev/sda2");
    // options holds the per-mount options before the tags, not the file system options after the
    // source.
    EXPECT_EQ(mounts[0].options, "rw,relatime");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/my disk\\x");
    // root is the folder of the file system shown at the mount point, here /exports rather than
    // all of it.
    EXPECT_EQ(mounts[2].root, "/exports");
    EXPECT_EQ(mounts[2].fsType, "nfs4");
    EXPECT_EQ(mounts[2].source, "files:/exports");
}

TEST(FixedDrives, OnlyLocalFixedWritableDevicesOncePerDevice) {
    // Block devices of the imagined machine: id and removable flag.
    const std::map<std::string, BlockDevice> devices = {
        {"/dev/sda1", {1, false}},           {"/dev/sda2", {2, false}},  {"/dev/sdb1", {3, true}},
        {"/dev/nvme0n1p1", {4, false}},      {"/dev/loop0", {5, false}}, {"/dev/sdc1", {6, false}},
        {"/dev/mapper/vg-home", {7, false}},
    };
    DiskProbe probe;
    // The fake probe knows only the sources in the table, so pseudo and network file systems get
    // no block device.
    probe.blockDevice = [&](const MountEntry& mount) -> std::optional<BlockDevice> {
        auto it = devices.find(mount.source);
        if (it == devices.end())
            return std::nullopt;
        return it->second;
    };
    // Only /etc/hosts is a file, and every other path counts as a folder.
    probe.isDirectory = [](const std::string& path) { return path != "/etc/hosts"; };

    struct Row {
        const char* name;
        std::string mountinfo;
        std::vector<std::string> roots;
    };
    // In the first row, /snap/core/1 is dropped even though the probe gives /dev/loop0 a
    // non-removable device. In the third row, /dev/sdc1 first appears bound at /srv/exports, yet
    // /data, whose root is /, is the one reported. In the fourth row, the later tmpfs on /data
    // hides /dev/sdc1 entirely.
    const std::vector<Row> rows = {
        {"desktop with pseudo, network, removable and read-only mounts",
         "21 27 0:20 / /proc rw - proc proc rw\n"
         "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
         "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
         "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
         "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
         "28 27 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
         "29 27 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
         "30 27 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
         "31 27 0:51 / /mnt/smb rw - cifs //srv/share rw\n"
         "32 27 7:0 / /snap/core/1 ro,nodev - squashfs /dev/loop0 ro\n"
         "33 27 0:52 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
         "34 27 259:1 / /mnt/fast\\040disk rw - ext4 /dev/nvme0n1p1 rw\n"
         "35 27 254:1 / /home rw - btrfs /dev/mapper/vg-home rw\n",
         {"/", "/boot/efi", "/mnt/fast disk", "/home"}},
        {"bind mounts and files are not drives of their own",
         "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
         "40 27 8:2 /var/lib/docker /srv/docker rw - ext4 /dev/sda2 rw\n"
         "41 27 8:2 /etc/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n",
         {"/"}},
        {"a device seen first through a bind mount is reported where all of it is mounted",
         "27 1 0:30 / / rw - overlay overlay rw\n"
         "40 27 8:33 /exports /srv/exports rw - ext4 /dev/sdc1 rw\n"
         "41 27 8:33 / /data rw - ext4 /dev/sdc1 rw\n",
         {"/data"}},
        {"a mount hidden by a later one on the same folder",
         "27 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
         "41 27 8:33 / /data rw - ext4 /dev/sdc1 rw\n"
         "42 27 0:60 / /data rw - tmpfs tmpfs rw\n",
         {"/"}},
        {"container with only pseudo and overlay file systems",
         "1 0 0:30 / / rw - overlay overlay rw\n"
         "2 1 0:31 / /proc rw - proc proc rw\n"
         "3 1 8:2 /var/lib/x/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n",
         {}},
    };
    // Roots are compared as an ordered vector, so the result must keep the order of the mount
    // lines.
    for (const auto& row : rows)
        EXPECT_EQ(fixedDriveRoots(parseMountInfo(row.mountinfo), probe), row.roots) << row.name;
}
