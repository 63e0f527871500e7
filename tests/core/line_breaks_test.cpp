#include "core/text/line_breaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace korvane {
namespace {

std::uint64_t Plain(std::string_view text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

// Block by block it counts what a byte by byte count does: at any length and alignment, among
// bytes one bit away from a line feed, and past the 255 line feeds that a byte counter holds
// before the counters are added up (8,160 bytes of line feeds).
TEST(CountLineBreaks, CountsAsAPlainCountDoes) {
    const std::string lines(20000, '\n');
    std::string mixed;
    for (int i = 0; i < 20000; ++i)
        mixed += "\n\x8A\x0B\x09\r\xFF\n\x00\x0A"[(i * 7 + i / 13) % 9];
    for (const std::string* text : {&lines, static_cast<const std::string*>(&mixed)}) {
        for (const std::size_t at : {0, 1, 3, 7}) {
            for (const std::size_t length :
                 {0, 1, 7, 8, 31, 32, 33, 2041, 8159, 8160, 8161, 16321}) {
                const std::string_view part = std::string_view(*text).substr(at, length);
                EXPECT_EQ(CountLineBreaks(part), Plain(part)) << at << " " << length;
            }
        }
        EXPECT_EQ(CountLineBreaks(*text), Plain(*text));
    }
}

}  // namespace
}  // namespace korvane
