// Raise requests on POSIX systems: a Unix-domain socket beside the lock file, in the same
// private folder, readable and writable by the user alone. A connection is the whole request;
// nothing is read or written.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>

#include "app/raise_request.h"

namespace korvane {

namespace {

// KORVANE.lock -> KORVANE.raise, in the lock's folder.
std::string SocketPath(const std::string& lock) {
    constexpr std::string_view LockSuffix = ".lock";
    std::string path = lock;
    if (path.ends_with(LockSuffix)) path.resize(path.size() - LockSuffix.size());
    return path + ".raise";
}

// False when the path is too long for a socket's address.
bool AddressOf(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

const sockaddr* AsSockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

struct RaiseRequests::Platform {
    int fd = -1;
    std::string bound;  // the socket's path once this copy made it
};

RaiseRequests::RaiseRequests(const std::string& lock, QObject* parent)
    : QObject(parent), platform_(std::make_unique<Platform>()) {
    const std::string path = SocketPath(lock);
    sockaddr_un address;
    if (!AddressOf(path, address)) return;
    // Only the copy that holds the guard gets here, so a socket in the place was left by a
    // copy that ended without removing it (a crash, a kill). Anything else stays untouched.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return;
        ::unlink(path.c_str());
    }
    platform_->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (platform_->fd < 0) return;
    if (::bind(platform_->fd, AsSockaddr(address), sizeof address) != 0) return;
    platform_->bound = path;
    // For the user alone before anyone can connect; the folder is the user's alone as well.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(platform_->fd, 8) != 0) return;
    auto* notifier = new QSocketNotifier(platform_->fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        bool asked = false;
        for (int peer; (peer = ::accept4(platform_->fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            ::close(peer);
            asked = true;
        }
        if (asked) emit Received();
    });
}

RaiseRequests::~RaiseRequests() {
    if (platform_->fd >= 0) ::close(platform_->fd);
    if (!platform_->bound.empty()) ::unlink(platform_->bound.c_str());
}

void AskRunningCopyToRaise(const std::string& lock) {
    sockaddr_un address;
    if (!AddressOf(SocketPath(lock), address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    // Non-blocking: a copy that does not listen (still starting, or showing a start-up error)
    // is not waited for; nor is one whose queue of requests is full.
    [[maybe_unused]] const int connected = ::connect(fd, AsSockaddr(address), sizeof address);
    ::close(fd);
}

}  // namespace korvane
