#pragma once
// Hands text from one thread to the next through a fixed set of buffers, allocated once: the
// sender waits for a free one when the taker falls behind, so memory stays flat and nothing is
// allocated per piece.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Cleaned text is handed on in pieces of at most this size: large enough that two threads
// rarely meet at the lock, small enough that memory stays a few megabytes.
constexpr std::size_t PieceSize = 1024 * 1024;
constexpr std::size_t PiecesInFlight = 4;

// One buffer of text on its way between threads. Its storage is allocated once, at full
// capacity, and reused: the receiver cleans straight into it, the writer widens into it.
struct Piece {
    std::string bytes;
    std::size_t offset = 0;  // where the text starts in the storage
    std::size_t size = 0;    // bytes in use
    // Widening at most doubles a piece of PieceSize bytes.
    static constexpr std::size_t Capacity = 2 * PieceSize;

    // A buffer of the pool, not an empty stand-in for one.
    bool Usable() const { return bytes.capacity() >= Capacity; }
    std::string_view Text() const { return std::string_view(bytes.data() + offset, size); }
};

class TextHandover {
public:
    TextHandover();

    // A free buffer to fill; an empty one (no bytes) once the text is no longer wanted.
    Piece Acquire();
    void Put(Piece piece);
    // Gives back the buffer the taker is done with and waits for the next piece; false once
    // the sender has closed and everything was taken.
    bool Take(Piece& piece);
    // The sender has no more text.
    void Close();
    // Either side gives up: the taker needs no more text, or the text is not wanted.
    void Abandon();
    bool Abandoned();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> full_;
    std::vector<Piece> free_;
    bool closed_ = false;
    bool abandoned_ = false;
};

}  // namespace korvane
