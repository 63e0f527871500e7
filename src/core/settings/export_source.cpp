/*
 * Reads the export source setting as one of three enum values and gives each value's text back.
 * Matching is by trimmed, ASCII case-folded text against the lowercase names that ExportSourceText
 * returns.
 */
#include "core/settings/export_source.h"

namespace korvane {
namespace {

// Only spaces and tabs are trimmed; other whitespace stays and makes the match fail.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Only text's A to Z are folded, so `lower` must already be lowercase; "Addon" matches "addon".
bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a')
                                                        : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<ExportSource> ExportSourceFromText(std::string_view text) {
    text = Trimmed(text);
    for (const ExportSource source :
         {ExportSource::Auto, ExportSource::Addon, ExportSource::Tally}) {
        // Any text matching none of the three names gives nothing.
        if (SameLetters(text, ExportSourceText(source))) return source;
    }
    return std::nullopt;
}

std::optional<ExportSource> ExportSourceFromSetting(std::string_view value) {
    // A blank setting means Auto, although ExportSourceFromText rejects blank text.
    if (Trimmed(value).empty()) return ExportSource::Auto;
    return ExportSourceFromText(value);
}

const char* ExportSourceText(ExportSource source) {
    switch (source) {
    case ExportSource::Auto: return "auto";
    case ExportSource::Addon: return "addon";
    case ExportSource::Tally: return "tally";
    }
    // Reached only for a value outside the three enumerators.
    return "auto";
}

}  // namespace korvane
