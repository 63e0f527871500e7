#include "core/text/line_breaks.h"

#include <bit>
#include <cstring>
#include <limits>

namespace korvane {
namespace {

// A block of units is compared with '\n' lane by lane into counters of type Lane, added up
// before they could overflow: a loop that compilers turn into vector compares, several times
// the pace of a word-at-a-time count. Whole blocks only; returns the units counted through
// `counted`.
template <typename Unit, typename Lane>
std::uint64_t CountInBlocks(const unsigned char* p, std::size_t units, std::size_t& counted) {
    constexpr std::size_t Block = 32;
    constexpr int MaxBlocks = std::numeric_limits<Lane>::max();
    std::uint64_t count = 0;
    counted = 0;
    while (units - counted >= Block) {
        Lane lanes[Block] = {};
        for (int blocks = 0; blocks < MaxBlocks && units - counted >= Block;
             ++blocks, p += sizeof(Unit) * Block, counted += Block) {
            Unit block[Block];
            std::memcpy(block, p, sizeof block);
            for (std::size_t i = 0; i < Block; ++i) lanes[i] += block[i] == Unit('\n') ? 1 : 0;
        }
        for (const Lane lane : lanes) count += lane;
    }
    return count;
}

}  // namespace

std::uint64_t CountLineBreaks(std::string_view text) {
    std::size_t counted = 0;
    std::uint64_t count = CountInBlocks<char, unsigned char>(
        reinterpret_cast<const unsigned char*>(text.data()), text.size(), counted);
    for (const char c : text.substr(counted)) count += c == '\n' ? 1 : 0;
    return count;
}

std::uint64_t CountLineBreaksUtf16Le(const unsigned char* data, std::size_t units) {
    std::size_t counted = 0;
    std::uint64_t count = 0;
    // Units read whole are in the machine's order: blocks only where that is little-endian.
    if constexpr (std::endian::native == std::endian::little)
        count = CountInBlocks<std::uint16_t, std::uint16_t>(data, units, counted);
    for (const unsigned char* q = data + 2 * counted; counted < units; ++counted, q += 2)
        count += q[0] == '\n' && q[1] == 0 ? 1 : 0;
    return count;
}

}  // namespace korvane
