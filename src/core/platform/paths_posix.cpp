/*
 * POSIX path helpers built on getenv, getcwd, stat and mkdir, joining folder and name through
 * PathInFolder. MakeFolders creates each prefix of the path in turn, then checks the whole path
 * with stat.
 */
#include "core/platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>

#include "core/platform/text_file.h"

namespace korvane {

std::string FullPath(const std::string& path) {
    if (path.starts_with('/')) return path;
    // A current folder longer than this 4096-byte buffer makes getcwd fail, and the path comes
    // back unchanged.
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return path;
    // Cuts the padding after getcwd's terminating NUL.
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

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string UserDataFolder() {
    const std::string data = EnvironmentText("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is invalid under the base-directory rules and is ignored.
    if (data.starts_with('/')) return data;
    const std::string home = UserFolder();
    return home.empty() ? std::string() : PathInFolder(home, ".local/share");
}

std::string ProgramDataFolder() {
    const std::string data = UserDataFolder();
    return data.empty() ? std::string() : PathInFolder(data, "korvane");
}

PathKind KindOfPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
}

void MakeFolders(const std::string& path) {
    if (path.empty()) throw IoError(3, IoErrorMessage(3));
    // Searching from index 1 skips a leading '/': for "/a/b" the prefixes are "/a", then at npos
    // the whole "/a/b".
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        // A folder above may refuse (not ours to make); only the last one counts.
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST && at == std::string::npos)
            throw IoErrorFromErrno(errno);
        if (at == std::string::npos) break;
    }
    struct stat info {};
    // EEXIST may come from a file of that name, so the result must still be confirmed as a folder.
    if (stat(path.c_str(), &info) != 0) throw IoErrorFromErrno(errno);
    if (!S_ISDIR(info.st_mode)) throw IoErrorFromErrno(ENOTDIR);
}

}  // namespace korvane
