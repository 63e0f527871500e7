/*
 * Feeds pieces from the hand-over to consume_ on its own thread, and calls finish_ only if every
 * piece was wanted and nothing abandoned the hand-over. Join closes the hand-over and rethrows the
 * job's error; Stop abandons it instead.
 */
#include "core/text/piece_worker.h"

#include <utility>

namespace korvane {

PieceWorker::PieceWorker(std::function<bool(std::string_view)> consume,
                         std::function<void()> finish)
    : consume_(std::move(consume)), finish_(std::move(finish)), thread_([this] { Run(); }) {}

void PieceWorker::Join() {
    handover_.Close();
    if (thread_.joinable()) thread_.join();
    // error_ is read only after the join, so the thread's write to it is visible here.
    if (error_) std::rethrow_exception(error_);
}

void PieceWorker::Stop() noexcept {
    handover_.Abandon();
    if (thread_.joinable()) thread_.join();
}

void PieceWorker::Run() noexcept {
    try {
        Piece piece;
        bool wanted = true;
        while (handover_.Take(piece)) {
            if (!consume_(piece.Text())) {
                wanted = false;
                // The sender need not wait for this worker any more.
                handover_.Abandon();
                break;
            }
        }
        if (wanted && !handover_.Abandoned()) finish_();
    } catch (...) {
        error_ = std::current_exception();
        // Abandoning lets the sender stop waiting for a worker that has failed.
        handover_.Abandon();
    }
}

}  // namespace korvane
