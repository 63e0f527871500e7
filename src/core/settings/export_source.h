#pragma once
// Where an export takes the books from: the report "TallyToTally" of an add-on loaded in Tally,
// or Tally's own reports (all masters, then the Day Book piece by piece).
#include <optional>
#include <string_view>

namespace korvane {

enum class ExportSource {
    Auto,   // "TallyToTally" when Tally has it, else Tally's own reports
    Addon,  // "TallyToTally" only; without it the export stops with the add-on message
    Tally,  // Tally's own reports only
};

// Where korvane.ini keeps it: Tally/ExportSource, one of auto, addon or tally.
inline constexpr const char* ExportSourceSection = "Tally";
inline constexpr const char* ExportSourceKey = "ExportSource";

// auto, addon or tally, without regard to the case of A to Z and to blanks around it; nothing
// for any other text.
std::optional<ExportSource> ExportSourceFromText(std::string_view text);
// The same for a setting's value: an empty value is the default, auto.
std::optional<ExportSource> ExportSourceFromSetting(std::string_view value);
const char* ExportSourceText(ExportSource source);

}  // namespace korvane
