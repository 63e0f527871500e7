#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace korvane::office {

// One row of the inbox: a branch file as the engine reads it (its inspection and the state of
// its import), in the words the window shows.
struct InboxEntry {
    enum class State { New, Damaged, PartlyImported, Imported, ImportedElsewhere, Unreadable };

    QString path;
    QDateTime received;  // the file's time of last change
    qint64 size = 0;
    QString company;  // the company the branch exported from; empty when the file names none
    QString period;   // "1/4/2024 to 31/3/2025", "no vouchers"; empty for a damaged file
    std::uint64_t vouchers = 0;
    std::uint64_t masters = 0;
    State state = State::New;
    QString stateText;  // "partly imported: 120 of 1,003 objects on 2026-12-13 08:10 into ..."
    QString detail;     // why a file is damaged or cannot be read; empty otherwise

    bool Importable() const { return state != State::Damaged && state != State::Unreadable; }
};

// Reads the file and the state of its import. Reads the whole file: call it off the GUI thread.
InboxEntry ReadInboxEntry(const QString& path);

// A yyyymmdd date as day/month/year, the form of the export's own dates.
QString DayMonthYear(const std::string& yyyymmdd);

}  // namespace korvane::office
