#include <cstdlib>

#include "app/menu_start.h"

namespace korvane {

std::filesystem::path MenuStartFolder() {
    // A relative XDG_CONFIG_HOME is invalid under the base-directory rules and is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::filesystem::path(config) / "korvane";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".config" / "korvane";
    return {};
}

}  // namespace korvane
