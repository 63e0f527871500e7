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

// The known name nearest to the typed one, when it is near enough to be a slip of the
// keyboard: two slips (a swap counts as two) that leave some of the name right, or fewer than
// half the letters wrong. Dashes of options take no part in the distance.
const std::string* Nearest(std::string_view typed, const std::vector<std::string>& known) {
    const auto bare = [](std::string_view name) {
        return name.substr(std::min(name.find_first_not_of('-'), name.size()));
    };
    const std::string* nearest = nullptr;
    std::size_t best = 0;
    for (const std::string& name : known) {
        const std::size_t d = EditDistance(bare(typed), bare(name));
        if (nearest == nullptr || d < best) {
            nearest = &name;
            best = d;
        }
    }
    if (nearest == nullptr) return nullptr;
    const std::size_t size = bare(*nearest).size();
    return (best <= 2 && best < size) || 2 * best < size ? nearest : nullptr;
}

std::string UnknownNameMessage(std::string_view kind, std::string_view typed,
                               const std::vector<std::string>& known, std::string_view listed) {
    std::string message = "unknown " + std::string(kind) + " '" + std::string(typed) + "'; ";
    if (const std::string* nearest = Nearest(typed, known))
        return message + "did you mean '" + *nearest + "'?";
    message += listed;
    for (std::size_t i = 0; i < known.size(); ++i) message += (i == 0 ? " " : ", ") + known[i];
    return message;
}

std::string_view WithoutValue(std::string_view option) {
    return option.substr(0, option.find('='));
}

}  // namespace

std::string UnknownCommandMessage(std::string_view typed, const std::vector<std::string>& known) {
    return UnknownNameMessage("command", typed, known, "the commands are");
}

std::string UnknownOptionMessage(std::string_view command, std::string_view typed,
                                 const std::vector<std::string>& known) {
    return UnknownNameMessage("option", WithoutValue(typed), known,
                              "the options of " + std::string(command) + " are");
}

std::optional<std::string> UnknownOptionArgument(int argc, const char* const* argv,
                                                 const std::vector<std::string>& known) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;  // what follows is no option
        if (arg.size() < 2 || arg.front() != '-') continue;
        if (std::find(known.begin(), known.end(), WithoutValue(arg)) == known.end())
            return std::string(arg);
    }
    return std::nullopt;
}

std::optional<std::string> CommandArgument(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.empty() && arg.front() != '-') return std::string(arg);
    }
    return std::nullopt;
}

}  // namespace korvane::cli
