#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

// The message for a command that does not exist: "unknown command 'exprot'; did you mean
// 'export'?" with the nearest of the known commands by edit distance, or the list of them when
// none is near enough to be a slip of the keyboard.
std::string UnknownCommandMessage(std::string_view typed, const std::vector<std::string>& known);

// The command a command line names: its first argument that is not an option, or nullopt.
std::optional<std::string> CommandArgument(int argc, const char* const* argv);

}  // namespace korvane::cli
