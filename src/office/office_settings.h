#pragma once
#include <QByteArray>
#include <QSettings>
#include <QString>

namespace korvane::office {

// The head office's own settings file, korvane-office.ini in the user's configuration folder
// (the folder of the wizard's menu start: ~/.config/korvane, %APPDATA%\Korvane). QSettings
// replaces it whole on every write, never half-written.
class OfficeSettings {
public:
    explicit OfficeSettings(const QString& path);
    // The file in the user's configuration folder; empty when the environment names none.
    static QString DefaultPath();

    QString InboxFolder() const;
    void SetInboxFolder(const QString& folder);
    QString Address() const;
    QString Port() const;
    QString Company() const;
    void SetTarget(const QString& address, const QString& port, const QString& company);
    QByteArray Geometry() const;
    void SetGeometry(const QByteArray& geometry);

private:
    QSettings settings_;
};

}  // namespace korvane::office
