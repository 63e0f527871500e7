#pragma once
#include <filesystem>
#include <string>

namespace korvane {

// A desktop menu starts programs in the home folder, where korvane.ini does not belong. The menu
// entry passes this switch; the program then works in a per-user folder of its own. A start
// from a terminal keeps the folder it was started in.
inline constexpr char MenuStartSwitch[] = "--menu-start";

// The per-user folder of a menu start: $XDG_CONFIG_HOME/korvane, else $HOME/.config/korvane
// (POSIX); %APPDATA%\Korvane (Windows). Empty when the environment names no such folder.
std::filesystem::path MenuStartFolder();

// Makes the folder where it is missing (with its missing parents, each for the owner alone) and
// makes it the working directory. Returns an empty text, or the message for the user.
std::string EnterMenuStartFolder(const std::filesystem::path& folder);

// Makes the folder where it is missing, as EnterMenuStartFolder does, without entering it (the
// head office's program keeps its settings file there). `file` names what it is for.
std::string MakeMenuStartFolder(const std::filesystem::path& folder,
                                const std::string& file = "korvane.ini");

}  // namespace korvane
