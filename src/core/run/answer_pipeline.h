#pragma once
// The answer's way from the exchange to its verdict and its file, on three threads: the
// caller's thread cleans what the exchange decodes, a writer thread widens the cleaned text for
// the parser and enciphers it into a temporary file, a parser thread checks it. Memory stays
// flat whatever the answer's size.
#include <cstdint>
#include <mutex>
#include <string>

#include "core/run/answer_sink.h"
#include "core/run/enciphered_spool.h"
#include "core/run/export_observer.h"
#include "core/run/message_objects.h"
#include "core/text/piece_worker.h"
#include "core/tally/tally_client.h"
#include "core/text/xml_answer_check.h"

namespace korvane {

class AnswerPipeline {
public:
    // Starts the threads; the temporary file goes beside the output file.
    AnswerPipeline(const std::string& outputFileName, ExportObserver& observer);
    // Stops the threads; a temporary file that was not committed goes.
    ~AnswerPipeline();
    AnswerPipeline(const AnswerPipeline&) = delete;
    AnswerPipeline& operator=(const AnswerPipeline&) = delete;

    // Throws the output's IoError when the temporary file could not be made beside it.
    void RequireOutputFile() const { spool_.RequireOutputFile(); }

    // What the exchange hands the decoded answer to, on the caller's thread.
    AnswerSink& Sink() { return sink_; }
    // The exchange ended with the whole answer: the cleaner's held-back bytes go out too.
    void EndOfAnswer() { sink_.Finish(); }
    std::uint64_t DecodedBytes() const { return sink_.DecodedBytes(); }

    // Waits until the parser has had the whole text and the disk all of it, and gives the
    // parser's verdict. Throws IoError when the text could not be written: the parser had only
    // part of it then, and no file can be made of it.
    const XmlAnswerCheck& Verdict();
    // After the verdict: the elements whose parent is a TALLYMESSAGE.
    std::uint64_t MessageObjects() const { return objects_.Objects(); }

    // Keeps nothing of the answer: the threads stop and the temporary file goes.
    void Discard() noexcept;
    // After the verdict: the export file (enciphered text and CR LF) replaces the output file.
    void CommitExport() { spool_.CommitExport(); }
    // After the verdict: Parse.err receives the cleaned text and CR LF.
    void WriteParseErr() { spool_.WriteParseErr(); }

private:
    // The writer wants no more text: throws what it threw, or the write error that stopped it.
    void WriterGaveUp();
    // The parser first, so that a writer waiting to hand it text goes on and ends.
    void StopThreads() noexcept;

    std::mutex writerGaveUp_;
    EncipheredSpool spool_;
    MessageObjectCounter objects_;
    XmlAnswerCheck check_;
    PieceWorker parser_;
    PieceWorker writer_;
    AnswerSink sink_;
};

}  // namespace korvane
