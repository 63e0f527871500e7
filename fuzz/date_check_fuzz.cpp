// The date check: any text gives the same verdict in each form, and the normalised form of a
// valid date has the same length and names the same date.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/settings/date_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int year = input.ConsumeIntegralInRange(1, 9999);
    const std::string text = input.ConsumeRemainingBytesAsString();

    const bool valid = korvane::IsValidDate(std::string_view(text), year);
    const auto date = korvane::ParseDayMonthYear(text, year);
    if (valid != date.has_value()) std::abort();
    std::string normalised = text;
    if (korvane::IsValidDate(normalised, true, year) != valid) std::abort();
    if (valid) {
        if (normalised.size() != text.size()) std::abort();
        if (korvane::ParseDayMonthYear(normalised, year) != date) std::abort();
    } else if (normalised != text) {
        std::abort();
    }
    return 0;
}
