#include "cli/command_suggestion.h"

#include <algorithm>
#include <cstddef>

namespace korvane::cli {
namespace {

// Levenshtein distance: insertions, deletions and substitutions each cost one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string UnknownCommandMessage(std::string_view typed, const std::vector<std::string>& known) {
    std::string message = "unknown command '" + std::string(typed) + "'; ";
    const std::string* nearest = nullptr;
    std::size_t best = 0;
    for (const std::string& name : known) {
        const std::size_t d = EditDistance(typed, name);
        if (nearest == nullptr || d < best) {
            nearest = &name;
            best = d;
        }
    }
    // Two slips (a swap counts as two), or fewer than half the letters wrong.
    if (nearest != nullptr && (best <= 2 || 2 * best < nearest->size()))
        return message + "did you mean '" + *nearest + "'?";
    message += "the commands are";
    for (std::size_t i = 0; i < known.size(); ++i) message += (i == 0 ? " " : ", ") + known[i];
    return message;
}

std::optional<std::string> CommandArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.empty() && arg.front() != '-') return std::string(arg);
    }
    return std::nullopt;
}

}  // namespace korvane::cli
