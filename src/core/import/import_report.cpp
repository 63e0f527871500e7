/*
 * Turns an ImportReport into what people and scripts see. One function writes the report as a
 * single line of JSON. Others write the indented lines for a batch Tally refused, the advice that
 * follows them, and the closing per-type summary. The run's own messages reuse FailedBatchLines
 * and FailedBatchAdvice, so the account and the message of a failed batch read alike.
 */
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/exportfile/branch_objects.h"
#include "core/import/import_journal.h"
#include "core/import/import_run.h"

namespace korvane {
namespace {

using Json = nlohmann::json;

// These names are what scripts match in "outcome", so changing one changes the report's contract.
const char* OutcomeName(ImportOutcome outcome) {
    switch (outcome) {
        case ImportOutcome::Imported: return "imported";
        case ImportOutcome::AlreadyImported: return "already-imported";
        case ImportOutcome::Planned: return "dry-run";
        case ImportOutcome::CannotRead: return "cannot-read";
        case ImportOutcome::Damaged: return "damaged";
        case ImportOutcome::TallyUnreachable: return "unreachable";
        case ImportOutcome::NoCompany: return "no-company";
        case ImportOutcome::BatchFailed: return "batch-failed";
        case ImportOutcome::Stopped: return "stopped";
        case ImportOutcome::Busy: return "busy";
        case ImportOutcome::FileChanged: return "file-changed";
    }
    // Reached only for a value outside the listed enumerators; the report then carries an empty
    // outcome.
    return "";
}

// An empty date, as when a file has no vouchers, becomes JSON null, not "".
Json DateOrNull(const std::string& yyyymmdd) { return yyyymmdd.empty() ? Json() : Json(yyyymmdd); }

}  // namespace

std::string ImportReportJson(const ImportReport& r) {
    Json json = {{"file", r.file},
                 {"outcome", OutcomeName(r.outcome)},
                 {"server", r.server},
                 {"company", r.company}};
    if (!r.message.empty()) json["message"] = r.message;
    const BranchFileSurvey& s = r.survey;
    // The counts and batch figures are written only for a file that could be imported; a damaged
    // or unreadable file's report has just file, outcome, server, company and message.
    if (s.Importable()) {
        Json objects = Json::object();
        Json order = Json::array();
        // nlohmann::json keeps object keys sorted, so "byType" loses the file's order of types;
        // "typeOrder" keeps it as an array.
        for (const auto& [type, count] : s.types) {
            objects[type] = count;
            order.push_back(type);
        }
        json["fileObjects"] = {{"masters", s.masters},
                               {"vouchers", s.vouchers},
                               {"companiesLeftOut", s.companiesLeftOut},
                               {"byType", objects},
                               {"typeOrder", order},
                               {"firstVoucherDate", DateOrNull(s.inspection.firstVoucherDate)},
                               {"lastVoucherDate", DateOrNull(s.inspection.lastVoucherDate)}};
        json["objects"] = s.Objects();
        json["batchSize"] = r.batchSize;
        json["confirmedBefore"] = r.confirmedBefore;
        json["confirmed"] = r.confirmed;
        json["batchesSent"] = r.batchesSent;
        // Null until the import is complete, like the dates above.
        json["completed"] = r.completed.empty() ? Json() : Json(r.completed);
        json["types"] = TypeCountsJson(r.types);
    }
    if (r.failed) {
        Json texts = Json::array();
        for (const TallyTextCount& t : r.failed->tallyTexts)
            texts.push_back({{"text", t.text}, {"times", t.times}});
        json["failedBatch"] = {{"number", r.failed->number},
                               {"firstObject", r.failed->firstObject},
                               {"objects", r.failed->objects},
                               {"tally", r.failed->tallyText},
                               {"tallyTexts", texts},
                               {"otherTallyTexts", r.failed->otherTexts}};
    }
    // The JSON is compact, on one line, without escaping non-ASCII characters. Invalid UTF-8, such
    // as a company name or Tally text that is not UTF-8, is replaced with U+FFFD instead of
    // throwing.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Each distinct Tally text appears once, with its count added only when it came more than once,
// e.g. "  X (3 times)". Texts beyond the distinct ones are summed into a single line.
std::vector<std::string> FailedBatchLines(const FailedBatch& failed) {
    std::vector<std::string> lines;
    for (const TallyTextCount& t : failed.tallyTexts) {
        lines.push_back("  " + t.text +
                        (t.times > 1 ? " (" + std::to_string(t.times) + " times)" : ""));
    }
    if (failed.otherTexts > 0)
        lines.push_back("  \u2026 and " + std::to_string(failed.otherTexts) + " other texts");
    const std::size_t count = failed.objects.size();
    // The list of objects is capped at FailedObjectsShown; past the cap, the heading says "the
    // first N of M" and a last line counts the M−N left out.
    const std::size_t shown = std::min(count, FailedObjectsShown);
    lines.push_back("The objects of that batch" +
                    (shown < count ? " (the first " + std::to_string(shown) + " of " +
                                         std::to_string(count) + ")"
                                   : std::string()) +
                    ":");
    for (std::size_t i = 0; i < shown; ++i) lines.push_back("  " + failed.objects[i]);
    if (shown < count) lines.push_back("  \u2026 and " + std::to_string(count - shown) +
                                       " more (--json lists them all)");
    return lines;
}

// The first text saying something "does not exist" chooses the advice about a missing master;
// every other failure gets the general advice.
std::string FailedBatchAdvice(const FailedBatch& failed) {
    for (const TallyTextCount& t : failed.tallyTexts) {
        if (t.text.find("does not exist") != std::string::npos)
            return "Create what Tally says does not exist in the head office's company (or "
                   "import first the branch file that holds it)";
    }
    return "Mend the cause in Tally";
}

std::vector<std::string> ImportSummaryLines(const ImportReport& r) {
    std::vector<std::string> lines;
    for (const ImportTypeCounts& t : r.types) {
        lines.push_back(t.type + ": " + std::to_string(t.created) + " created, " +
                        std::to_string(t.altered) + " altered, " + std::to_string(t.combined) +
                        " combined, " + std::to_string(t.ignored) + " ignored");
    }
    if (r.survey.companiesLeftOut > 0) {
        lines.push_back("COMPANY: " + std::to_string(r.survey.companiesLeftOut) +
                        " left out (the branch's own company, never sent)");
    }
    // An empty company means the import went into whatever company Tally had open.
    std::string company = r.company.empty() ? "the company open in Tally" : "\"" + r.company + "\"";
    // E.g. 40 confirmed of 100, 3 batches now after 10 earlier: "Imported 40 of 100 objects into
    // "X" (3 batches in this run, after 10 by earlier runs)."
    lines.push_back("Imported " + std::to_string(r.confirmed) + " of " +
                    std::to_string(r.survey.Objects()) + " objects into " + company + " (" +
                    std::to_string(r.batchesSent) + " batches in this run" +
                    (r.confirmedBefore > 0
                         ? ", after " + std::to_string(r.confirmedBefore) + " by earlier runs"
                         : std::string()) +
                    ")" + (r.completed.empty() ? "" : "; completed " + r.completed) + ".");
    return lines;
}

}  // namespace korvane
