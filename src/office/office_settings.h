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

    // The setters write the file at once; false when it could not be written (why: WriteError).
    QString InboxFolder() const;
    bool SetInboxFolder(const QString& folder);
    QString Address() const;
    QString Port() const;
    QString Company() const;
    bool SetTarget(const QString& address, const QString& port, const QString& company);
    QByteArray Geometry() const;
    bool SetGeometry(const QByteArray& geometry);
    // Why the last write failed, for the user: "it cannot be written", ...
    QString WriteError() const;
    QString Path() const { return settings_.fileName(); }

private:
    bool Written();

    QSettings settings_;
};

}  // namespace korvane::office
