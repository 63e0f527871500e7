#pragma once
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/exportfile/branch_objects.h"
#include "core/import/import_journal.h"
#include "core/import/import_state.h"

namespace korvane::office {

// One row of the inbox: a branch file as the engine reads it (its survey and the state of its
// import in the register), in the words the window shows.
struct InboxEntry {
    QString path;
    QDateTime received;  // the file's time of last change
    QString company;     // the company the branch exported from; empty when the file names none
    QString period;      // "1/4/2024 to 31/3/2025", "no vouchers"; empty for a damaged file
    std::uint64_t vouchers = 0;
    std::uint64_t masters = 0;
    BranchFileImportState import;  // the engine's state of the file's import
    QString stateText;             // the engine's line for it
    // The survey, kept so that the state can be read again for another target without reading
    // the file again; null when the file could not be read.
    std::shared_ptr<const BranchFileSurvey> survey;

    BranchFileState State() const { return import.state; }
    bool Importable() const {
        return survey && survey->Importable() && import.state != BranchFileState::JournalUnusable;
    }
};

// Reads the file and the state of its import into the target (nullopt: any target, the most
// advanced import shown). Reads the whole file: call it off the GUI thread.
InboxEntry ReadInboxEntry(const QString& path, const std::optional<ImportTarget>& target);

// The same entry with the state of its import read again (the journal only).
InboxEntry WithImportState(InboxEntry entry, const std::optional<ImportTarget>& target);

// A yyyymmdd date as day/month/year, the form of the export's own dates.
QString DayMonthYear(const std::string& yyyymmdd);

}  // namespace korvane::office
