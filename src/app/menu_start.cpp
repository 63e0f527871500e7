#include "app/menu_start.h"

#include <system_error>
#include <vector>

namespace korvane {

std::string EnterMenuStartFolder(const std::filesystem::path& folder) {
    const std::string failure = MakeMenuStartFolder(folder);
    if (!failure.empty()) return failure;
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error)
        return "The folder " + folder.string() + " for korvane.ini cannot be used: " +
               error.message() + ".";
    return {};
}

std::string MakeMenuStartFolder(const std::filesystem::path& folder, const std::string& file) {
    namespace fs = std::filesystem;
    if (folder.empty())
        return "The folder for " + file + " is not known: the environment sets no home folder.";
    auto failed = [&folder, &file](const std::error_code& error) {
        return "The folder " + folder.string() + " for " + file + " cannot be used: " +
               error.message() + ".";
    };
    std::error_code error;
    // The settings name the Tally server; folders made here are the owner's alone, as the
    // base-directory rules ask. Folders that exist keep the permissions their owner gave them.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (!fs::create_directory(*p, error) && error) return failed(error);
        fs::permissions(*p, fs::perms::owner_all, fs::perm_options::replace, error);
        if (error) return failed(error);
    }
    return {};
}

}  // namespace korvane
