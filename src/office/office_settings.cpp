#include "office/office_settings.h"

#include "app/menu_start.h"

namespace korvane::office {

namespace {
constexpr const char* FileName = "korvane-office.ini";
}  // namespace

OfficeSettings::OfficeSettings(const QString& path) : settings_(path, QSettings::IniFormat) {}

QString OfficeSettings::DefaultPath() {
    const std::filesystem::path folder = MenuStartFolder();
    if (folder.empty()) return {};
    return QString::fromStdU16String((folder / FileName).u16string());
}

QString OfficeSettings::InboxFolder() const {
    return settings_.value(QStringLiteral("Inbox/Folder")).toString();
}

void OfficeSettings::SetInboxFolder(const QString& folder) {
    settings_.setValue(QStringLiteral("Inbox/Folder"), folder);
    settings_.sync();
}

QString OfficeSettings::Address() const {
    return settings_.value(QStringLiteral("Tally/Address"), QStringLiteral("127.0.0.1")).toString();
}

QString OfficeSettings::Port() const {
    return settings_.value(QStringLiteral("Tally/Port"), QStringLiteral("9000")).toString();
}

QString OfficeSettings::Company() const {
    return settings_.value(QStringLiteral("Tally/Company")).toString();
}

void OfficeSettings::SetTarget(const QString& address, const QString& port,
                               const QString& company) {
    settings_.setValue(QStringLiteral("Tally/Address"), address);
    settings_.setValue(QStringLiteral("Tally/Port"), port);
    settings_.setValue(QStringLiteral("Tally/Company"), company);
    settings_.sync();
}

QByteArray OfficeSettings::Geometry() const {
    return settings_.value(QStringLiteral("Window/Geometry")).toByteArray();
}

void OfficeSettings::SetGeometry(const QByteArray& geometry) {
    settings_.setValue(QStringLiteral("Window/Geometry"), geometry);
    settings_.sync();
}

}  // namespace korvane::office
