#include "core/run/enciphered_spool.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/platform/input_file.h"
#include "core/run/parse_error_report.h"

namespace korvane {
namespace {

// The enciphered text goes to disk in batches of this size, whole blocks for direct writes.
constexpr std::size_t SpoolBatch = 1024 * 1024;
static_assert(SpoolBatch % AtomicFileWriter::DirectAlignment == 0);
// Writeback to disk is started whenever this much more was written, and the file synced
// whenever this much more was written.
constexpr std::uint64_t WritebackStep = 8 * 1024 * 1024;
constexpr std::uint64_t SyncStep = 32 * 1024 * 1024;

}  // namespace

EncipheredSpool::EncipheredSpool(const std::string& outputFileName)
    : disk_([this](std::string_view enciphered) { return ToDisk(enciphered); }, [] {}) {
    try {
        writer_ = std::make_unique<AtomicFileWriter>(outputFileName);
    } catch (const IoError& e) {
        outputError_ = e;
        try {
            writer_ = std::make_unique<AtomicFileWriter>(ParseErrorFileName);
        } catch (const IoError&) {
            writer_.reset();  // then neither file can be written; the errors come at the end
        }
    }
    if (writer_) {
        writer_->UseDirectWrites();
        syncer_.emplace(*writer_);
    }
}

bool EncipheredSpool::Write(std::string_view plain) {
    while (!plain.empty()) {
        if (!batch_.Usable()) {
            batch_ = disk_.Handover().Acquire();
            // The disk thread gave up: on a write error, or it has no file to write at all
            // (then the text goes on, so that the verdict decides which error is told).
            if (!batch_.Usable()) return !writeError_.has_value();
            batch_.bytes.resize(Piece::Capacity);  // zero-fills once per buffer
            // Batches start on a block boundary, so that they can be written directly.
            const auto address = reinterpret_cast<std::uintptr_t>(batch_.bytes.data());
            batch_.offset = (AtomicFileWriter::DirectAlignment -
                             address % AtomicFileWriter::DirectAlignment) %
                            AtomicFileWriter::DirectAlignment;
            batch_.size = 0;
        }
        const std::size_t n = std::min(plain.size(), SpoolBatch - batch_.size);
        cipher_.Process(
            reinterpret_cast<const std::uint8_t*>(plain.data()), n,
            reinterpret_cast<std::uint8_t*>(batch_.bytes.data() + batch_.offset + batch_.size));
        batch_.size += n;
        plain.remove_prefix(n);
        if (batch_.size == SpoolBatch) PassBatch();
    }
    return true;
}

void EncipheredSpool::ThrowWriteError() const {
    if (!writeError_) return;
    throw outputError_ ? *outputError_ : *writeError_;
}

void EncipheredSpool::FinishWriting() {
    FinishDisk();
    ThrowWriteError();
}

void EncipheredSpool::RequireOutputFile() const {
    if (outputError_) throw *outputError_;
}

void EncipheredSpool::CommitExport() {
    if (outputError_) throw *outputError_;
    FinishWriting();
    writer_->Write("\r\n");
    writer_->Commit();
    writer_.reset();
}

void EncipheredSpool::WriteParseErr() {
    FinishDisk();
    if (writeError_) throw *writeError_;
    if (!writer_) throw *outputError_;  // no folder could take the temporary file
    writer_->Flush();  // the temporary file holds the whole enciphered text then
    AtomicFileWriter parseErr(ParseErrorFileName);
    StreamCipher decipher(ExportKey, false);

    std::uint64_t readBack = 0;
    {
        // Closed before the temporary file is removed: Windows refuses to delete a file
        // that a handle of our own still holds open.
        InputFile cipherFile(writer_->TemporaryPath());
        std::string cipherText(SpoolBatch, '\0');
        std::string plain(SpoolBatch, '\0');
        while (const std::size_t size = cipherFile.Read(cipherText.data(), cipherText.size())) {
            decipher.Process(reinterpret_cast<const std::uint8_t*>(cipherText.data()), size,
                             reinterpret_cast<std::uint8_t*>(plain.data()));
            parseErr.Write(std::string_view(plain.data(), size));
            readBack += size;
        }
    }
    // Anything else than what was written would be a gap or a stranger's bytes.
    if (readBack != writer_->BytesWritten()) throw IoError(100, IoErrorMessage(100));
    parseErr.Write("\r\n");
    parseErr.Commit();
    writer_.reset();
}

void EncipheredSpool::Discard() noexcept {
    disk_.Stop();
    syncer_.reset();
    writer_.reset();
}

void EncipheredSpool::PassBatch() {
    disk_.Handover().Put(std::move(batch_));
    batch_ = Piece{};
}

void EncipheredSpool::FinishDisk() {
    if (batch_.Usable() && batch_.size > 0) PassBatch();
    disk_.Join();
    StopSyncing();
}

void EncipheredSpool::StopSyncing() noexcept {
    if (!syncer_) return;
    const int error = syncer_->Stop();
    syncer_.reset();
    if (error != 0 && !writeError_) {
        writeError_ = writer_->SyncFailure(error);
        writer_.reset();  // discards the temporary file
    }
}

bool EncipheredSpool::ToDisk(std::string_view enciphered) {
    if (!writer_) return false;
    try {
        writer_->Write(enciphered);
        const std::uint64_t written = writer_->BytesWritten();
        if (written - writebackFrom_ >= WritebackStep) {
            writer_->Flush();
            writer_->StartWriteback();
            writebackFrom_ = written;
        }
        if (written - syncedTo_ >= SyncStep) {
            syncer_->Request();
            syncedTo_ = written;
        }
        return true;
    } catch (const IoError& e) {
        writeError_ = e;
        // The failed writer still holds the file open: the sync thread, which may be
        // syncing it right now, is stopped and joined before the file is discarded.
        syncer_.reset();
        writer_.reset();
        return false;
    }
}

}  // namespace korvane
