#include "core/text/line_breaks.h"

#include <cstring>

namespace korvane {

std::uint64_t CountLineBreaks(std::string_view text) {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Fu;
    const char* p = text.data();
    std::size_t left = text.size();
    std::uint64_t count = 0;
    while (left >= 8) {
        // Up to 255 words, each line feed adding one to its byte's lane of `lanes`.
        std::uint64_t lanes = 0;
        for (int words = 0; words < 255 && left >= 8; ++words, p += 8, left -= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const std::uint64_t x = word ^ (Ones * '\n');  // a zero byte for each line feed
            // Exactly the zero bytes get their high bit: no carry crosses a byte.
            const std::uint64_t zero = ~(((x & Low7) + Low7) | x | Low7);
            lanes += zero >> 7;
        }
        // The sum of the eight lanes (at most 255 each), by pairs in 16 bits.
        constexpr std::uint64_t EvenBytes = 0x00FF00FF00FF00FFu;
        const std::uint64_t pairs = (lanes & EvenBytes) + ((lanes >> 8) & EvenBytes);
        count += (pairs * 0x0001000100010001u) >> 48;
    }
    for (; left > 0; --left) count += *p++ == '\n' ? 1 : 0;
    return count;
}

}  // namespace korvane
