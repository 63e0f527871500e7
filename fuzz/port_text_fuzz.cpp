// The port text: both forms agree, and agree with a plain reading of the rule (leading
// spaces, then a signed decimal number or a hexadecimal one after "$", "x", "X", "0x" or "0X",
// nothing after it, within the 32-bit signed range).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/settings/port_text.h"

namespace {

std::optional<std::int32_t> Reference(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    int base = 10;
    bool negative = false;
    for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            base = 16;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    if (base == 10 && !text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        if (value > std::int64_t{1} << 32) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> tried = korvane::TryPortTextToInt(text);
    std::optional<std::int32_t> thrown;
    try {
        thrown = korvane::PortTextToInt(text);
    } catch (const korvane::ConversionError&) {
    }
    if (tried != thrown) std::abort();
    if (tried != Reference(text)) std::abort();
    return 0;
}
