#include "core/run/answer_pipeline.h"

#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/text/text_handover.h"

namespace korvane {
namespace {

// Widens a piece of cleaned text for the parser and hands it over; nothing when the parser has
// its verdict already.
void PassToParser(TextHandover& toParser, std::string_view text) {
    while (!text.empty()) {
        const std::string_view part = text.substr(0, PieceSize);
        text.remove_prefix(part.size());
        Piece widened = toParser.Acquire();
        if (!widened.Usable()) return;
        widened.bytes.resize(Piece::Capacity);  // zero-fills once per buffer, then a no-op
        widened.size = XmlAnswerCheck::WidenLatin1(part, widened.bytes.data());
        toParser.Put(std::move(widened));
    }
}

}  // namespace

AnswerPipeline::AnswerPipeline(const std::string& outputFileName, ExportObserver& observer)
    : spool_(outputFileName),
      check_(&objects_),
      parser_([this](std::string_view text) { return check_.FeedWidened(text); },
              [this] { check_.Finish(); }),
      writer_(
          [this](std::string_view text) {
              // The parser first: it sets the pace, while the disk may keep the spool waiting.
              PassToParser(parser_.Handover(), text);
              return spool_.Write(text);
          },
          [] {}),
      sink_(observer, writer_.Handover(), [this] { WriterGaveUp(); }) {}

AnswerPipeline::~AnswerPipeline() { StopThreads(); }

const XmlAnswerCheck& AnswerPipeline::Verdict() {
    writer_.Join();  // all text has reached the parser then
    parser_.Join();
    spool_.FinishWriting();
    return check_;
}

void AnswerPipeline::WriterGaveUp() {
    // The receiving thread and the joiner's may both learn it at once.
    const std::lock_guard lock(writerGaveUp_);
    writer_.Join();  // it has ended, or is about to
    spool_.ThrowWriteError();
    throw std::logic_error("the writer gave up without a reason");
}

void AnswerPipeline::Discard() noexcept {
    StopThreads();
    spool_.Discard();
}

void AnswerPipeline::StopThreads() noexcept {
    parser_.Stop();
    writer_.Stop();
}

}  // namespace korvane
