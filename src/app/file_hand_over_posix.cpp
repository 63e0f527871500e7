// Hand-over files on POSIX systems: beside the lock file, in its private folder
// (NAME.lock -> NAME.files-...).
#include <QString>
#include <string_view>

#include "app/file_hand_over.h"

namespace korvane {

QString HandOverPrefix(const std::string& lock) {
    constexpr std::string_view LockSuffix = ".lock";
    if (lock.empty()) return {};
    std::string path = lock;
    if (path.ends_with(LockSuffix)) path.resize(path.size() - LockSuffix.size());
    return QString::fromStdString(path + ".files-");
}

}  // namespace korvane
