/*
 * Moves a fixed pool of PiecesInFlight buffers between one sender and one taker under a single
 * mutex. Acquire gives out a free buffer, Put queues it full, and Take returns the taker's last
 * buffer to the free list before waiting for the next full one. Close lets Take end once full_
 * drains. Abandon wakes every waiter, after which Acquire hands out an unusable Piece and Put
 * drops what it gets.
 */
#include "core/text/text_handover.h"

#include <utility>

namespace korvane {

TextHandover::TextHandover() {
    for (std::size_t i = 0; i < PiecesInFlight; ++i) {
        Piece piece;
        piece.bytes.reserve(Piece::Capacity);  // memory is touched only as it is filled
        free_.push_back(std::move(piece));
    }
}

Piece TextHandover::Acquire() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || abandoned_; });
    if (abandoned_) return Piece{};
    Piece piece = std::move(free_.back());
    free_.pop_back();
    return piece;
}

void TextHandover::Put(Piece piece) {
    std::lock_guard lock(mutex_);
    if (abandoned_) return;
    full_.push_back(std::move(piece));
    // The taker waits only while full_ is empty, so only the step from empty to one needs a wake.
    if (full_.size() == 1) changed_.notify_all();  // the taker may be waiting for text
}

bool TextHandover::Take(Piece& piece) {
    std::unique_lock lock(mutex_);
    // On the first call the piece is default-built, not from the pool, so nothing goes back.
    if (piece.Usable()) {
        free_.push_back(std::move(piece));
        if (free_.size() == 1) changed_.notify_all();  // the sender may be waiting
    }
    changed_.wait(lock, [&] { return !full_.empty() || closed_ || abandoned_; });
    if (full_.empty() || abandoned_) return false;
    piece = std::move(full_.front());
    full_.pop_front();
    return true;
}

void TextHandover::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void TextHandover::Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
}

bool TextHandover::Abandoned() {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

}  // namespace korvane
