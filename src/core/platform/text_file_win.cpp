// The atomic file writer on Windows: the temporary file is created with CREATE_NEW and shared
// for reading only, so that nobody can delete it while its writer lives; a stale one (its writer
// killed) has no open handle left and is deleted by the next writer. The commit flushes the
// file to disk and moves it over the target with MoveFileExW.
#include "core/platform/text_file.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/platform/paths.h"
#include "core/platform/windows_api.h"

namespace korvane {

namespace {

// A virus scanner or an indexer may hold the target for a moment just when it is replaced.
constexpr int kMoveAttempts = 40;
constexpr auto kMoveRetryPause = std::chrono::milliseconds(50);

struct PathParts {
    std::string dir;  // empty: the current folder
    std::string base;
};

PathParts SplitPath(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    if (cut == std::string::npos) return {"", path};
    // "C:\x" keeps its separator ("C:\" is the root, "C:" the current folder of drive C).
    const bool keep = path[cut] == ':' || cut == 0 || path[cut - 1] == ':';
    return {path.substr(0, keep ? cut + 1 : cut), path.substr(cut + 1)};
}

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}() ^ GetCurrentProcessId());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(TemporaryRandomLength, 'X');
    for (char& c : suffix) c = kLetters[pick(random)];
    return suffix;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

// The device's own faults, and EIO as a failed sync gives it (moved to 1000 + EIO).
bool IsDiskFaultCode(int code) {
    switch (code) {
    case 1000 + EIO:
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED: return true;
    default: return false;
    }
}

std::size_t RemoveStaleTemporaries(const std::string& targetPath) noexcept {
    try {
        const PathParts parts = SplitPath(targetPath);
        if (parts.base.empty()) return 0;
        const std::string prefix = TemporaryNamePrefix(parts.base);
        WIN32_FIND_DATAW found{};
        const HANDLE search =
            FindFirstFileW(Utf8ToWide(PathInFolder(parts.dir, prefix + "*")).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return 0;
        std::vector<std::string> candidates;
        do {
            const std::string name = WideToUtf8(found.cFileName);
            if (name.size() == prefix.size() + TemporaryRandomLength && name.starts_with(prefix) &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                candidates.push_back(name);
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);

        std::size_t removed = 0;
        // A live writer shares its file for reading only, so deleting it fails.
        for (const auto& name : candidates) {
            if (DeleteFileW(Utf8ToWide(PathInFolder(parts.dir, name)).c_str()) != 0) ++removed;
        }
        return removed;
    } catch (...) {
        return 0;
    }
}

bool UserMayWrite(const std::string& path) {
    // What Windows refuses to every user alike; a refusal by the file's access list shows only
    // when it is opened.
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

void AtomicFileWriter::Open() {
    if (target_.empty()) throw IoError(3, IoErrorMessage(3));
    const std::wstring target = Utf8ToWide(target_);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A folder, or a file that the user may not write, is refused as an in-place write
        // would be.
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            throw IoError(5, IoErrorMessage(5));
    } else if (const DWORD error = GetLastError();
               error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        throw IoErrorFromWindows(error);
    }

    const PathParts parts = SplitPath(target_);
    if (parts.base.empty()) throw IoError(3, IoErrorMessage(3));

    RemoveStaleTemporaries(target_);

    const std::string prefix = PathInFolder(parts.dir, TemporaryNamePrefix(parts.base));
    for (int attempt = 0;; ++attempt) {
        std::string path = prefix + RandomSuffix();
        const HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS && attempt < 10) continue;
            throw IoErrorFromWindows(error);
        }
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(Utf8ToWide(path).c_str());
            throw IoError(4, IoErrorMessage(4));
        }
        fd_ = fd;
        tempPath_ = std::move(path);
        break;
    }
    buffer_.reserve(kBufferSize);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) Discard();
}

void AtomicFileWriter::Fail(int err) {
    failed_ = true;
    throw WithCause(IoErrorFromWindows(static_cast<unsigned long>(err)));
}

int AtomicFileWriter::SyncData() const noexcept {
    if (fd_ < 0) return EBADF;
    if (FlushFileBuffers(HandleOf(fd_)) != 0) return 0;
    // The caller reads the result as an error number of the C library.
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED: return EACCES;
    default: return EIO;
    }
}

// Windows has no direct writes that the writer could switch on after opening; every write
// goes through the cache, and the commit's FlushFileBuffers writes it out.
bool AtomicFileWriter::UseDirectWrites() noexcept { return false; }
void AtomicFileWriter::EndDirectWrites() noexcept { direct_ = false; }
bool AtomicFileWriter::Writable(std::string_view) const { return false; }

void AtomicFileWriter::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        DWORD n = 0;
        if (WriteFile(HandleOf(fd_), bytes.data(), chunk, &n, nullptr) == 0)
            Fail(static_cast<int>(GetLastError()));
        if (n == 0) Fail(ERROR_WRITE_FAULT);
        bytes.remove_prefix(n);
    }
}

void AtomicFileWriter::StartWriteback() noexcept {}

void AtomicFileWriter::Commit() {
    RequireOpen("commit");
    FlushBuffer();
    if (FlushFileBuffers(HandleOf(fd_)) == 0) Fail(static_cast<int>(GetLastError()));
    _close(std::exchange(fd_, -1));

    const std::wstring from = Utf8ToWide(tempPath_);
    const std::wstring to = Utf8ToWide(target_);
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            break;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
            attempt == kMoveAttempts)
            Fail(static_cast<int>(error));
        std::this_thread::sleep_for(kMoveRetryPause);
    }
    committed_ = true;
    buffer_ = std::string();
}

void AtomicFileWriter::Discard() noexcept {
    if (fd_ >= 0) _close(std::exchange(fd_, -1));
    if (!committed_ && !tempPath_.empty()) DeleteFileW(Utf8ToWide(tempPath_).c_str());
    if (!committed_) tempPath_.clear();
    buffer_ = std::string();
}

}  // namespace korvane
