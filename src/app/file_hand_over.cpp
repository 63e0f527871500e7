#include "app/file_hand_over.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace korvane {

namespace {

// A hand-over file holds a few paths; anything far larger was not written by a second start.
constexpr qint64 MaxHandOverBytes = 1024 * 1024;

}  // namespace

bool HandOverFiles(const std::string& lock, const QStringList& paths) {
    const QString prefix = HandOverPrefix(lock);
    if (prefix.isEmpty()) return false;
    QByteArray text;
    for (const QString& path : paths) text += QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    // The time first, so that the names sort in the order of the starts; the process id keeps
    // two starts in the same millisecond apart. Written whole or not at all.
    const QString name =
        prefix + QString::number(QDateTime::currentMSecsSinceEpoch()).rightJustified(15, '0') +
        QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    return file.commit();
}

QStringList TakeHandedOverFiles(const std::string& lock) {
    const QString prefix = HandOverPrefix(lock);
    if (prefix.isEmpty()) return {};
    const QFileInfo place(prefix);
    QDir folder = place.dir();
    QStringList names = folder.entryList({place.fileName() + QLatin1Char('*')},
                                         QDir::Files | QDir::NoSymLinks, QDir::Name);
    QStringList paths;
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        if (file.size() <= MaxHandOverBytes && file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            for (const QString& path : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!paths.contains(path)) paths.append(path);
            file.close();
        }
        file.remove();
    }
    return paths;
}

}  // namespace korvane
