#include "core/text/line_breaks.h"

#include <cstddef>

namespace korvane {

std::uint64_t CountLineBreaks(std::string_view text) {
    // A block's bytes are compared with '\n' lane by lane into byte counters, at most 255
    // blocks before they are added up: a loop that compilers turn into vector compares, several
    // times the pace of a word-at-a-time count.
    constexpr std::size_t Block = 32;
    const char* p = text.data();
    std::size_t left = text.size();
    std::uint64_t count = 0;
    while (left >= Block) {
        unsigned char lanes[Block] = {};
        for (int blocks = 0; blocks < 255 && left >= Block; ++blocks, p += Block, left -= Block) {
            for (std::size_t i = 0; i < Block; ++i) lanes[i] += p[i] == '\n' ? 1 : 0;
        }
        for (const unsigned char lane : lanes) count += lane;
    }
    for (; left > 0; --left) count += *p++ == '\n' ? 1 : 0;
    return count;
}

}  // namespace korvane
