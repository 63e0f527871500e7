#pragma once
// The export through Tally's own reports, for a Tally without the report "TallyToTally": all
// masters, Tally's count of vouchers per date, then the Day Book piece by piece
// (piece_plan.h), joined as one answer (answer_joiner.h) into the one pipeline of every export,
// each piece checked against its days and its count.
#include <cstdint>

#include "core/run/answer_pipeline.h"
#include "core/run/export_observer.h"
#include "core/run/export_run.h"

namespace korvane {

// Characters beyond Windows-1252, over all the answers.
struct ReplacedCharacters {
    std::uint64_t asReferences = 0;
    std::uint64_t asQuestionMarks = 0;
};

// Asks and joins; the bytes that the observer hears count on from `bytesBefore` (those of an
// earlier request of the same run). Returns Completed once the joined answer passed the XML
// check (the caller shows the count line and commits the file); any other outcome after saying
// why, with nothing written but, for ParseError, Parse.err. Throws as RunExport.
ExportOutcome AskOwnReports(const ExportSettings& settings, std::int32_t port,
                            AnswerPipeline& answer, ExportObserver& observer,
                            ReplacedCharacters& replaced,
                            std::uint64_t bytesBefore = 0);

}  // namespace korvane
