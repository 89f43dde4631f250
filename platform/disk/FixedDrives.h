#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::string device;     // "major:minor" of the file system
    std::string root;       // folder of the file system that is mounted ("/" for all of it)
    std::string mountPoint; // where it is mounted
    std::string options;    // per-mount options ("rw,relatime")
    std::string fsType;
    std::string source; // device or other source ("/dev/sda1", "tmpfs", "host:/share")
};

// Reads mountinfo text; octal escapes in paths ("\040" for a space) are decoded.
std::vector<MountEntry> parseMountInfo(const std::string& text);

struct BlockDevice {
    uint64_t id = 0; // device number
    bool removable = false;
};

// What the drive selection asks of the system, replaceable for tests.
struct DiskProbe {
    // The block device a mount's file system lives on; nullopt when it is on none.
    std::function<std::optional<BlockDevice>(const MountEntry& mount)> blockDevice;
    std::function<bool(const std::string& path)> isDirectory;
    static DiskProbe system();
};

// The roots of the fixed local drives in mount order: writable local
// block-device file systems that are not removable (no network, no pseudo, no
// read-only file systems), one root per device, mounted on a folder. A device
// mounted several times is reported where all of it is mounted, or else at its
// first mount; a mount hidden by a later one on the same folder is left out.
std::vector<std::string> fixedDriveRoots(const std::vector<MountEntry>& mounts,
                                         const DiskProbe& probe);

struct DriveSpace {
    std::string root;
    uint64_t freeBytes = 0; // available to the current user
};

// The fixed drives of this computer with their free space; a drive whose free
// space cannot be read is left out.
std::vector<DriveSpace> listFixedDrives();

} // namespace velk
