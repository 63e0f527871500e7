#include "core/text/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korvane {
namespace {

std::uint64_t Plain(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Word by word it counts what a byte by byte count does: at any length and alignment, among
// bytes one bit away from a line feed, and past the 2,040 line feeds a block of words holds.
TEST(CountLineBreaks, CountsAsAPlainCountDoes) {
    const std::string lines(5000, '\n');
    std::string mixed;
    for (int i = 0; i < 6000; ++i)
        mixed += "\n\x8A\x0B\x09\r\xFF\n\x00\x0A"[(i * 7 + i / 13) % 9];
    for (const std::string* text : {&lines, static_cast<const std::string*>(&mixed)}) {
        for (const std::size_t at : {0, 1, 3, 7}) {
            for (const std::size_t length : {0, 1, 7, 8, 9, 15, 2039, 2040, 2041, 4090}) {
                const std::string_view part = std::string_view(*text).substr(at, length);
                EXPECT_EQ(CountLineBreaks(part), Plain(part)) << at << " " << length;
            }
        }
        EXPECT_EQ(CountLineBreaks(*text), Plain(*text));
    }
}

}  // namespace
}  // namespace korvane
