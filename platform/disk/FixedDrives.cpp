/*
 * Lists the local fixed drives and their free space by reading /proc/self/mountinfo, turning each
 * line into a MountEntry, and then keeping only writable, non-removable block-device mounts on
 * folders, with one root per device. A DiskProbe supplies the device and folder lookups:
 * DiskProbe::system() asks stat and sysfs, and tests can swap in their own. listFixedDrives runs
 * these three steps in order: parse, select, then statvfs for each chosen root.
 */
#include "FixedDrives.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace velk {

namespace {

// mountinfo writes space, tab, line feed and backslash in paths as "\ooo".
std::string unescape(const std::string& field) {
    std::string out;
    // A backslash is decoded only when all three octal digits follow and the first is 0–3, which
    // keeps the value within 255. For example, "My\040Disk" gives 0*64+4*8+0 = 32, a space, so the
    // result is "My Disk".
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Items must match exactly, so "relatime" or "rootcontext=..." never count as "ro".
bool hasOption(const std::string& options, const std::string& option) {
    std::istringstream in(options);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == option)
            return true;
    return false;
}

// Only the first line is read, and a missing file gives an empty string.
std::string readSmallFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

bool readRemovable(const std::string& sysFolder) {
    // A partition has no "removable" of its own; its disk one folder up has.
    std::string flag = readSmallFile(sysFolder + "/removable");
    // When neither file can be read, the flag is empty and the drive counts as not removable.
    if (flag.empty())
        flag = readSmallFile(sysFolder + "/../removable");
    return flag == "1";
}

std::optional<BlockDevice> systemBlockDevice(const MountEntry& mount) {
    struct stat st {};
    if (mount.source.rfind("/dev/", 0) == 0 && ::stat(mount.source.c_str(), &st) == 0 &&
        S_ISBLK(st.st_mode)) {
        std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                          std::to_string(minor(st.st_rdev));
        return BlockDevice{st.st_rdev, readRemovable(sys)};
    }
    // A source without a device node of that name ("/dev/root" on some
    // systems): the file system's own device number tells, when the kernel
    // knows it as a block device.
    unsigned maj = 0, min = 0;
    // Rejects sources outside /dev/, an unparsable device field, and major number 0.
    if (mount.source.rfind("/dev/", 0) != 0 ||
        std::sscanf(mount.device.c_str(), "%u:%u", &maj, &min) != 2 || maj == 0)
        return std::nullopt;
    std::string sys = "/sys/dev/block/" + mount.device;
    if (::stat(sys.c_str(), &st) != 0)
        return std::nullopt;
    return BlockDevice{makedev(maj, min), readRemovable(sys)};
}

bool systemIsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::vector<MountEntry> parseMountInfo(const std::string& text) {
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        std::string f;
        while (in >> f)
            fields.push_back(f);
        // id parent major:minor root mount-point options [optional...] - type source super
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        // Both the type and the source must follow the separator. For example, with a separator at
        // index 7, the line needs at least 10 fields.
        if (dash + 2 >= fields.size())
            continue;
        MountEntry e;
        e.device = fields[2];
        e.root = unescape(fields[3]);
        e.mountPoint = unescape(fields[4]);
        e.options = fields[5];
        e.fsType = fields[dash + 1];
        e.source = unescape(fields[dash + 2]);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> fixedDriveRoots(const std::vector<MountEntry>& mounts,
                                         const DiskProbe& probe) {
    struct Chosen {
        std::string root;
        uint64_t device;
        bool whole;
    };
    std::vector<Chosen> chosen;
    for (const auto& m : mounts) {
        // A later mount on the same folder hides what was there.
        std::erase_if(chosen, [&](const Chosen& c) { return c.root == m.mountPoint; });
        if (hasOption(m.options, "ro"))
            continue;
        auto dev = probe.blockDevice(m);
        if (!dev || dev->removable || !probe.isDirectory(m.mountPoint))
            continue;
        // A bind mount of a subfolder has a root other than "/".
        bool whole = m.root == "/";
        auto same = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const Chosen& c) { return c.device == dev->id; });
        if (same == chosen.end())
            chosen.push_back({m.mountPoint, dev->id, whole});
        else if (whole && !same->whole)
            *same = {m.mountPoint, dev->id, whole};
    }
    std::vector<std::string> roots;
    for (const auto& c : chosen)
        roots.push_back(c.root);
    return roots;
}

DiskProbe DiskProbe::system() {
    return {systemBlockDevice, systemIsDirectory};
}

std::vector<DriveSpace> listFixedDrives() {
    // If the file cannot be opened, the text is empty and no drives are listed.
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<DriveSpace> out;
    for (const auto& root : fixedDriveRoots(parseMountInfo(text.str()), DiskProbe::system())) {
        struct statvfs vfs {};
        if (::statvfs(root.c_str(), &vfs) != 0)
            continue;
        // The blocks available to unprivileged users times the fragment size. For example, 1000
        // blocks of 4096 bytes give 4,096,000 bytes.
        out.push_back({root, static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize});
    }
    return out;
}

} // namespace velk
