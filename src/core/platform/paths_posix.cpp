#include "core/platform/paths.h"

#include <unistd.h>

#include <cstdlib>

namespace korvane {

std::string FullPath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    cwd.resize(cwd.find('\0'));
    return PathInFolder(cwd, path);
}

std::string PathInFolder(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::string UserFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

}  // namespace korvane
