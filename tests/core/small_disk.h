#pragma once
// Test support (POSIX): a small tmpfs mounted on a new folder for the scope, so that a test can
// make a disk run full. Mounting needs root; without it Mounted() is false and the test skips.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace korvane::test_support {

class SmallDisk {
public:
    explicit SmallDisk(std::filesystem::path folder, const char* size = "size=64k")
        : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        mounted_ = geteuid() == 0 && mount("tmpfs", folder_.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Takes up all the room left on the disk with one file, so that the next write that needs
    // a block fails for want of room.
    void Fill() const {
        const int fd = open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace korvane::test_support
