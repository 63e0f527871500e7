#pragma once
// The enciphered answer on its way to disk: a temporary file beside the output file, renamed
// over it only at the very end. When the output's folder cannot take it, the enciphered text
// goes to a temporary file beside Parse.err instead, so that a parse-error report can still be
// written in full; the output's error is raised when the export would write the file.
//
// The writing thread enciphers into batches that a thread of its own writes to disk, past the
// page cache where the file system allows it: the stream costs no copy into the cache, and the
// disk works all along instead of at the final sync.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/exportfile/cipher.h"
#include "core/platform/text_file.h"
#include "core/run/background_sync.h"
#include "core/text/piece_worker.h"
#include "core/text/text_handover.h"

namespace korvane {

class EncipheredSpool {
public:
    explicit EncipheredSpool(const std::string& outputFileName);

    // Throws the output's IoError when its folder cannot take the temporary file.
    void RequireOutputFile() const;

    // On the writing thread: enciphers the text into batches for the disk thread. False once
    // the disk thread gave up on a write error: no more text is wanted.
    bool Write(std::string_view plain);

    // After Write returned false and the writing thread has ended: throws the error that
    // stopped the disk thread (the output's own error first, when the text went beside
    // Parse.err instead).
    void ThrowWriteError() const;

    // After the writing thread has ended: waits until the enciphered text is all on disk, and
    // throws a write error that came meanwhile.
    void FinishWriting();

    // Makes the output file: CR LF after the enciphered text, then the atomic replacement.
    void CommitExport();

    // Writes Parse.err: the text deciphered back from the temporary file, then CR LF.
    void WriteParseErr();

    void Discard() noexcept;

private:
    void PassBatch();

    // The last, partial batch goes out and the disk thread ends; the writing thread has ended.
    void FinishDisk();

    // Waits for the background sync; a failed one is a write error (the final sync might not
    // hear of it again).
    void StopSyncing() noexcept;

    // On the disk thread. Writes a batch; every few batches starts writing what went through
    // the page cache to disk, and now and then has the file synced in the background, so that
    // the final sync has little left to do. False after a write error: the error is kept for
    // the end, the temporary file is gone.
    bool ToDisk(std::string_view enciphered);

    std::unique_ptr<AtomicFileWriter> writer_;  // used by the disk thread while it runs
    std::optional<IoError> outputError_;
    std::optional<IoError> writeError_;  // set by the disk thread
    StreamCipher cipher_{ExportKey, true};
    Piece batch_;                      // being filled by the writing thread
    std::uint64_t writebackFrom_ = 0;  // written bytes when writeback was last started
    std::uint64_t syncedTo_ = 0;       // written bytes when a sync was last asked for
    std::optional<BackgroundSync> syncer_;  // of writer_, while the disk thread writes
    PieceWorker disk_;                 // last: stopped before everything it uses goes
};

}  // namespace korvane
