/*
 * Wraps one INI file through QSettings. The getters read the inbox folder, the target's address,
 * port and company, and the window geometry, each with its fallback. Every setter stores its
 * values and then syncs at once through Written, so the flag it returns and WriteError describe
 * that very write.
 */
#include "office/office_settings.h"

#include "app/menu_start.h"

namespace korvane::office {

namespace {
constexpr const char* FileName = "korvane-office.ini";
}  // namespace

OfficeSettings::OfficeSettings(const QString& path) : settings_(path, QSettings::IniFormat) {}

QString OfficeSettings::DefaultPath() {
    const std::filesystem::path folder = MenuStartFolder();
    // An empty folder means no configuration folder could be found, and the caller gets an empty
    // path rather than a bare relative file name.
    if (folder.empty()) return {};
    return QString::fromStdU16String((folder / FileName).u16string());
}

QString OfficeSettings::InboxFolder() const {
    return settings_.value(QStringLiteral("Inbox/Folder")).toString();
}

bool OfficeSettings::SetInboxFolder(const QString& folder) {
    settings_.setValue(QStringLiteral("Inbox/Folder"), folder);
    return Written();
}

QString OfficeSettings::Address() const {
    // The defaults apply only when the key is absent; the port is kept as text and is not checked
    // here.
    return settings_.value(QStringLiteral("Tally/Address"), QStringLiteral("127.0.0.1")).toString();
}

QString OfficeSettings::Port() const {
    return settings_.value(QStringLiteral("Tally/Port"), QStringLiteral("9000")).toString();
}

QString OfficeSettings::Company() const {
    return settings_.value(QStringLiteral("Tally/Company")).toString();
}

bool OfficeSettings::SetTarget(const QString& address, const QString& port,
                               const QString& company) {
    settings_.setValue(QStringLiteral("Tally/Address"), address);
    settings_.setValue(QStringLiteral("Tally/Port"), port);
    settings_.setValue(QStringLiteral("Tally/Company"), company);
    return Written();
}

QByteArray OfficeSettings::Geometry() const {
    return settings_.value(QStringLiteral("Window/Geometry")).toByteArray();
}

bool OfficeSettings::SetGeometry(const QByteArray& geometry) {
    settings_.setValue(QStringLiteral("Window/Geometry"), geometry);
    return Written();
}

bool OfficeSettings::Written() {
    // sync writes the pending changes to the file, so status reflects this write.
    settings_.sync();
    return settings_.status() == QSettings::NoError;
}

QString OfficeSettings::WriteError() const {
    // Any status other than a format error is worded as a failure to write.
    return settings_.status() == QSettings::FormatError
               ? QStringLiteral("the file there is not a settings file")
               : QStringLiteral("it cannot be written there (a folder of that name, no room, or "
                                "no permission)");
}

}  // namespace korvane::office
