#include "core/run/answer_sink.h"

#include <utility>

#include "core/tally/transfer_stop.h"

namespace korvane {

void AnswerSink::OnText(std::string_view text) { Put(text, true); }

void AnswerSink::Put(std::string_view text, bool clean) {
    decodedBytes_ += text.size();
    while (!text.empty()) {
        if (!piece_.Usable() && !AcquirePiece()) return;
        // At most what fills the piece, so that it never outgrows its storage (cleaning
        // adds at most the few bytes it held back).
        const std::string_view part = text.substr(0, PieceSize - piece_.bytes.size());
        text.remove_prefix(part.size());
        if (clean) cleaner_.Feed(part, piece_.bytes);
        else piece_.bytes.append(part);
        if (piece_.bytes.size() >= PieceSize) Pass();
    }
}

void AnswerSink::OnProgress(std::uint64_t bytesReceived) {
    // Also while the answer arrives too slowly to fill a piece: a failed write ends the
    // transfer at the next call.
    if (toWriter_.Abandoned()) writerGaveUp_();
    try {
        observer_.BytesReceived(bytesReceived);
    } catch (const TransferStopped&) {
        throw;  // the observer gives up on the transfer
    } catch (...) {
        // A display that fails must not break the transfer.
    }
}

void AnswerSink::Finish() {
    if (!piece_.Usable() && !AcquirePiece()) return;
    cleaner_.Finish(piece_.bytes);
    Pass();
}

bool AnswerSink::AcquirePiece() {
    piece_ = toWriter_.Acquire();
    if (!piece_.Usable()) {
        writerGaveUp_();
        return false;
    }
    piece_.bytes.clear();  // keeps the storage
    return true;
}

void AnswerSink::Pass() {
    piece_.size = piece_.bytes.size();
    toWriter_.Put(std::move(piece_));
    piece_ = Piece{};
}

}  // namespace korvane
