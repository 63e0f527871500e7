#pragma once
#include <cstdint>
#include <string_view>

namespace korvane {

// The line feeds in `text`, counted a block of bytes at a time: the joined answers are counted
// as they pass (several times the export's size), to name the line where one broke off.
std::uint64_t CountLineBreaks(std::string_view text);

}  // namespace korvane
