#include <cstdlib>

#include "app/menu_start.h"

namespace korvane {

std::filesystem::path MenuStartFolder() {
    // The roaming application-data folder, read in UTF-16 so that any user name works.
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData && *appData) return std::filesystem::path(appData) / L"Korvane";
    return {};
}

}  // namespace korvane
