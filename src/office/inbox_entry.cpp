/*
 * Builds the inbox rows the window shows for branch files. ReadInboxEntry reads and surveys a
 * whole file once and fills in the row's company, counts and period; WithImportState then adds the
 * import state read from the journal for a target. Because the survey is kept, states can be read
 * again later without touching the file. A file that cannot be read gets its state from its path
 * alone and keeps no survey.
 */
#include "office/inbox_entry.h"

#include <QFileInfo>

#include "core/platform/input_file.h"
#include "core/platform/text_file.h"

namespace korvane::office {

namespace {

QString Utf8(const std::string& text) { return QString::fromUtf8(text); }

}  // namespace

QString DayMonthYear(const std::string& yyyymmdd) {
    // Anything other than exactly eight characters is shown as it stands; otherwise 20240401
    // becomes 1/4/2024, since toInt drops the leading zeros of the day and the month.
    if (yyyymmdd.size() != 8) return Utf8(yyyymmdd);
    return QStringLiteral("%1/%2/%3")
        .arg(QString::fromStdString(yyyymmdd.substr(6, 2)).toInt())
        .arg(QString::fromStdString(yyyymmdd.substr(4, 2)).toInt())
        .arg(QString::fromStdString(yyyymmdd.substr(0, 4)));
}

InboxEntry WithImportState(InboxEntry entry, const std::optional<ImportTarget>& target) {
    // Without a survey (an unreadable file), the state set from the path stays as it was.
    if (!entry.survey) return entry;
    entry.import = ImportStateOf(*entry.survey, target);
    entry.stateText = Utf8(DescribeImportState(entry.import)).replace(QLatin1Char('\n'), ' ');
    return entry;
}

InboxEntry ReadInboxEntry(const QString& path, const std::optional<ImportTarget>& target) {
    InboxEntry entry;
    entry.path = path;
    entry.received = QFileInfo(path).lastModified();
    auto survey = std::make_shared<BranchFileSurvey>();
    try {
        InputFile file(path.toStdString());
        *survey = SurveyBranchFile(file);
    } catch (const IoError& e) {
        // The engine's words for a file it cannot read.
        entry.import = ImportStateOfFile(path.toStdString(), target);
        entry.stateText = Utf8(DescribeImportState(entry.import)).replace(QLatin1Char('\n'), ' ');
        return entry;
    }
    const ExportInspection& inspection = survey->inspection;
    if (inspection.company) entry.company = Utf8(*inspection.company);
    if (survey->Importable()) {
        entry.vouchers = survey->vouchers;
        entry.masters = survey->masters;
        entry.period = inspection.firstVoucherDate.empty()
                           ? QStringLiteral("no vouchers")
                           : DayMonthYear(inspection.firstVoucherDate) + QStringLiteral(" to ") +
                                 DayMonthYear(inspection.lastVoucherDate);
    }
    entry.survey = std::move(survey);
    return WithImportState(std::move(entry), target);
}

}  // namespace korvane::office
