#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane {

// The line feeds in `text`, counted a block of bytes at a time: the joined answers are counted
// as they pass (several times the export's size), to name the line where one broke off.
std::uint64_t CountLineBreaks(std::string_view text);

// The line feeds among `units` UTF-16LE code units from `data`, counted the same way: the
// repeated masters dropped from a raw answer still count for its lines.
std::uint64_t CountLineBreaksUtf16Le(const unsigned char* data, std::size_t units);

}  // namespace korvane
