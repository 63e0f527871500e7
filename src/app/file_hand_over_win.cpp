// Hand-over files on Windows: the guard is a mutex, which has no folder; the user's own
// temporary folder (%TEMP%, under the user's profile and for the user alone) takes them.
#include <QDir>
#include <QString>

#include "app/file_hand_over.h"

namespace korvane {

QString HandOverPrefix(const std::string& lock) {
    if (lock.empty()) return {};
    return QDir::tempPath() + QLatin1Char('/') + QString::fromStdString(lock) +
           QStringLiteral(".files-");
}

}  // namespace korvane
