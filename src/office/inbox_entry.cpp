#include "office/inbox_entry.h"

#include <QFileInfo>
#include <QLocale>

#include "core/exportfile/branch_objects.h"
#include "core/import/import_journal.h"
#include "core/platform/input_file.h"
#include "core/platform/text_file.h"

namespace korvane::office {

namespace {

QString Utf8(const std::string& text) { return QString::fromUtf8(text); }

QString Count(std::uint64_t n) { return QLocale(QLocale::English).toString(qulonglong(n)); }

QString IntoCompany(const std::string& company) {
    return company.empty() ? QStringLiteral("the company open in Tally")
                           : QLatin1Char('"') + Utf8(company) + QLatin1Char('"');
}

// The state of the file's import, from its journal.
void ReadImportState(const BranchFileSurvey& survey, InboxEntry& entry) {
    ImportJournal journal;
    try {
        if (!LoadImportJournal(JournalPathFor(entry.path.toStdString()), journal)) return;
    } catch (const std::exception& e) {
        entry.state = InboxEntry::State::Unreadable;
        entry.stateText = QStringLiteral("journal unusable");
        entry.detail = Utf8(e.what());
        return;
    }
    // A journal of an earlier file of the same name says nothing about this one.
    if (journal.fileSize != survey.size || journal.fileHash != HashText(survey.hash)) return;
    const ImportJournalEntry* partly = nullptr;
    for (const ImportJournalEntry& target : journal.imports) {
        if (target.complete) {
            entry.state = InboxEntry::State::Imported;
            entry.stateText = QStringLiteral("imported on %1 into %2 at %3")
                                  .arg(Utf8(target.completed), IntoCompany(target.company),
                                       Utf8(target.server));
            return;
        }
        if (target.confirmed > 0 && partly == nullptr) partly = &target;
    }
    if (partly != nullptr) {
        entry.state = InboxEntry::State::PartlyImported;
        entry.stateText = QStringLiteral("partly imported: %1 of %2 objects on %3 into %4 at %5")
                              .arg(Count(partly->confirmed), Count(partly->objects),
                                   Utf8(partly->updated), IntoCompany(partly->company),
                                   Utf8(partly->server));
    }
}

}  // namespace

QString DayMonthYear(const std::string& yyyymmdd) {
    if (yyyymmdd.size() != 8) return Utf8(yyyymmdd);
    return QStringLiteral("%1/%2/%3")
        .arg(QString::fromStdString(yyyymmdd.substr(6, 2)).toInt())
        .arg(QString::fromStdString(yyyymmdd.substr(4, 2)).toInt())
        .arg(QString::fromStdString(yyyymmdd.substr(0, 4)));
}

InboxEntry ReadInboxEntry(const QString& path) {
    InboxEntry entry;
    entry.path = path;
    const QFileInfo info(path);
    entry.received = info.lastModified();
    entry.size = info.size();
    entry.stateText = QStringLiteral("new");
    BranchFileSurvey survey;
    try {
        InputFile file(path.toStdString());
        survey = SurveyBranchFile(file);
    } catch (const IoError& e) {
        entry.state = InboxEntry::State::Unreadable;
        entry.stateText = QStringLiteral("cannot be read");
        entry.detail = Utf8(e.what());
        return entry;
    }
    const ExportInspection& inspection = survey.inspection;
    if (inspection.company) entry.company = Utf8(*inspection.company);
    if (!survey.Importable()) {
        entry.state = InboxEntry::State::Damaged;
        entry.detail = Utf8(inspection.IsWhole() ? survey.problem : DamageMessage(inspection));
        entry.stateText = QStringLiteral("damaged: ") + entry.detail;
        return entry;
    }
    entry.vouchers = survey.vouchers;
    entry.masters = survey.masters;
    entry.period = inspection.firstVoucherDate.empty()
                       ? QStringLiteral("no vouchers")
                       : DayMonthYear(inspection.firstVoucherDate) + QStringLiteral(" to ") +
                             DayMonthYear(inspection.lastVoucherDate);
    ReadImportState(survey, entry);
    return entry;
}

}  // namespace korvane::office
