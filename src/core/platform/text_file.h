#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// An input/output failure, carrying the system error number of the failed step and the message
// of the table: 2 "File not found", 3 "Invalid filename", 4 "Too many open files",
// 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
// 106 "Invalid numeric input", any other "I/O error <n>". POSIX errno values are mapped onto
// these codes where one fits (ENOENT for a missing folder -> 3, EACCES/EPERM/EROFS -> 5,
// EMFILE/ENFILE -> 4, ENOSPC -> 101).
class IoError : public std::runtime_error {
public:
    IoError(int code, std::string message);
    int code() const { return code_; }
    // One line for the user below the message: why, and what to do ("The folder ... does not
    // exist: create it, ..."); empty when nothing more is known.
    const std::string& cause() const { return cause_; }
    void SetCause(std::string cause) { cause_ = std::move(cause); }

private:
    int code_;
    std::string cause_;
};

std::string IoErrorMessage(int code);

// The cause line of a failed write to targetPath (UTF-8) that ended with the table's code,
// found by looking at the path as it is now: a folder that does not exist (3), a part of the
// path that is a file (3), a name too long (3), a target that is a folder or no ordinary file
// (5), a read-only target (5), a folder this user may not write in (5), a full disk (101).
// Empty for other codes, or when the path shows no cause.
std::string WriteFailureCause(int code, const std::string& targetPath);
// The cause line of a failed read of path (UTF-8): a fault that the disk reported; empty for
// other codes.
std::string ReadFailureCause(int code, const std::string& path);
// The error's cause as a line of its own, to go below its message; empty when it has none.
std::string CauseLine(const IoError& e);
// Whether the table's code stands for a fault that the disk itself reported (a failing disk,
// a network folder whose connection broke, a stick taken out), not for anything in the path.
bool IsDiskFaultCode(int code);

// Whether this user may write the existing file at path (UTF-8).
bool UserMayWrite(const std::string& path);
// Builds the IoError of a failed step from errno.
IoError IoErrorFromErrno(int err);

// Writes the bytes to a temporary file in the target's folder (owner read/write only) and,
// once everything is flushed and synced, renames it over the target. Any failure before the
// rename leaves an earlier target untouched; the temporary file goes when the writer is
// discarded or destroyed (not already inside the failing call, so that a thread still syncing
// it can be stopped first). After a failed step the writer takes no more writes.
//
// The temporary file is named ".<target name>.korvane-tmp-XXXXXX" and locked (flock) while it
// is written. A symbolic link as target is followed: the file it names is replaced; but not a
// link in a folder that everybody may write to and that keeps entries to their owners (sticky,
// such as /tmp) when it belongs to neither the user nor the folder's owner: the kernel would
// not follow it either, and the target counts as unwritable ("File access denied"). An
// existing target must be a regular file that the user may write; the replacement keeps its
// mode and owner. A new file is readable and writable by its owner only (0600): it holds the
// company's books. Small writes are gathered into large ones. Its IoErrors carry the
// WriteFailureCause of the target.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string targetPath);  // throws IoError
    ~AtomicFileWriter();                                 // discards unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void Write(std::string_view bytes);  // throws IoError
    // Hands the gathered small writes to the file, so that the temporary file holds exactly
    // BytesWritten() bytes; throws IoError.
    void Flush();
    // Asks the system to start writing to disk what the file holds so far, without waiting
    // for it, so that the sync of Commit has little left to do. Best effort; never throws.
    void StartWriteback() noexcept;
    // Syncs the data that reached the file so far (not what is still gathered) and returns 0,
    // or the error number of a failed sync. Unlike everything else here it may run on another
    // thread while this one writes (a failed write included): syncing along the way leaves
    // Commit little to wait for. That thread must have finished before Discard, Commit or the
    // destructor runs.
    int SyncData() const noexcept;
    // The IoError of a failed SyncData (its error number), with the target's cause line.
    IoError SyncFailure(int err) const;
    // From now on, writes of whole blocks (data, size and position all multiples of
    // DirectAlignment, nothing gathered) go straight to the disk past the page cache: for a
    // large stream that nobody reads back soon this saves a copy of every byte and leaves
    // Commit little to sync, at the price of a write that waits for the disk. Only on local
    // disk file systems (ext4, XFS, Btrfs); anything else written, or a file system that
    // refuses it, turns back to ordinary writes for good. Returns whether direct writes are on.
    bool UseDirectWrites() noexcept;
    static constexpr std::size_t DirectAlignment = 4096;
    void Commit();                       // flush, fsync, rename, fsync folder; throws IoError
    void Discard() noexcept;
    std::uint64_t BytesWritten() const { return written_; }
    const std::string& TemporaryPath() const { return tempPath_; }

private:
    void Open();  // makes the temporary file; throws IoError
    // Throws the IoError of err; the writer takes no more writes. The file stays open until
    // Discard or the destructor: another thread may be syncing it.
    [[noreturn]] void Fail(int err);
    IoError WithCause(IoError error) const;
    void RequireOpen(const char* step) const;
    void WriteAll(std::string_view bytes);
    void FlushBuffer();
    bool Writable(std::string_view bytes) const;  // as a direct write
    void EndDirectWrites() noexcept;
    static constexpr std::size_t kBufferSize = 256 * 1024;  // small writes gather up to this

    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    std::uint64_t writebackStarted_ = 0;  // bytes from the start already handed to writeback
    bool direct_ = false;
    bool committed_ = false;
    bool failed_ = false;
    std::string buffer_;
    unsigned finalMode_ = 0600;
    std::int64_t ownerUid_ = -1;  // -1: no earlier file
    std::int64_t ownerGid_ = -1;
};

// How the temporary files of a target are named: this prefix, ".<target name>.korvane-tmp-"
// (the target name cut so that the whole name stays within 255 characters), then
// TemporaryRandomLength random letters and digits.
std::string TemporaryNamePrefix(std::string_view targetName);
inline constexpr std::size_t TemporaryRandomLength = 6;

// Removes the temporary files that writers of this target left behind when they were killed;
// files still locked by a running writer are kept. Returns how many were removed; never throws.
// The writer calls it itself before it starts.
std::size_t RemoveStaleTemporaries(const std::string& targetPath) noexcept;

// Writes the text unchanged followed by CR LF, replacing the file atomically.
void WriteTextFile(std::string_view text, const std::string& fileName);  // throws IoError

}  // namespace korvane
