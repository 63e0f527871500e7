#pragma once
// Receives the decoded answer on the caller's thread (inside the HTTP transfer) and cleans it
// straight into the buffers that the writing thread takes; the writer passes the text on to
// the parsing thread.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "core/run/export_observer.h"
#include "core/text/text_handover.h"
#include "core/tally/tally_client.h"
#include "core/text/cleaner.h"

namespace korvane {

class AnswerSink : public TallyAnswerConsumer {
public:
    // `writerGaveUp` is called once the writer wants no more text (it could not write it) and
    // throws why, which ends the transfer at once.
    AnswerSink(ExportObserver& observer, TextHandover& toWriter,
               std::function<void()> writerGaveUp)
        : observer_(observer), toWriter_(toWriter), writerGaveUp_(std::move(writerGaveUp)) {}

    void OnText(std::string_view text) override;
    // Text that was cleaned already (the joined answers of Tally's own reports, from the
    // joiner's thread while the receiving thread only reports progress) goes on as it is.
    void OnCleanText(std::string_view text) { Put(text, false); }
    void OnProgress(std::uint64_t bytesReceived) override;

    // The answer is complete: the cleaner's held-back bytes go out too.
    void Finish();

    std::uint64_t DecodedBytes() const { return decodedBytes_; }

private:
    void Put(std::string_view text, bool clean);
    void Pass();

    // The next free piece; after the writer gave up, the reason is thrown.
    bool AcquirePiece();

    ExportObserver& observer_;
    TextHandover& toWriter_;
    std::function<void()> writerGaveUp_;
    StreamingCleaner cleaner_;
    Piece piece_;  // being filled; none while the writer has them all
    std::uint64_t decodedBytes_ = 0;
};

}  // namespace korvane
