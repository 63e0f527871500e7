/*
 * Finds the add-on source relative to the running program's install prefix.
 */
#include "core/platform/addon_source.h"

#include <filesystem>
#include <system_error>

namespace korvane {

std::string InstalledAddonSource() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Example: /usr/local/bin/prog gives prefix /usr/local; a failed read of the link falls back
    // to /usr.
    const std::filesystem::path prefix =
        error ? std::filesystem::path("/usr") : program.parent_path().parent_path();
    return (prefix / "share/korvane-ferrolin/Korvane9.tdl").lexically_normal().string();
}

}  // namespace korvane
