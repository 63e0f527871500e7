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

// The same for an option of `command` ("--form" for "--from"); `known` are its options as
// typed ("--from"). An option given with its value ("--form=1/4/2024") is named without it.
std::string UnknownOptionMessage(std::string_view command, std::string_view typed,
                                 const std::vector<std::string>& known);

// The first argument that looks like an option ("-x", "--name", "--name=value") and is not one
// of `known` (compared without a value), or nullopt.
std::optional<std::string> UnknownOptionArgument(int argc, const char* const* argv,
                                                 const std::vector<std::string>& known);

// The command a command line names: its first argument that is not an option, or nullopt.
std::optional<std::string> CommandArgument(int argc, const char* const* argv);

}  // namespace korvane::cli
