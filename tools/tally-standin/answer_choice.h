#pragma once
// Deciding the answer to one request, before anything is sent: which answer, in which charset,
// and what the faults do to it. The server then sends it (standin_server.cpp).
#include <cstddef>
#include <string>
#include <utility>

#include "company.h"
#include "company_masters.h"
#include "http_io.h"
#include "server_options.h"
#include "response_answers.h"
#include "tally_request.h"
#include "text_encoding.h"

namespace korvane::standin {

class BooksFile;

struct Answer {
    int status = 200;
    std::string content_type;
    std::string body;  // for Body::Fixed, in its wire form
    bool head_only = false;
    enum class Body {
        Fixed,         // `body`
        TallyToTally,  // the made-up company's masters and vouchers of `period`
        Masters,       // the made-up company's masters
        DayBook,       // the made-up company's Day Book of `vouchers`
        Replay,        // the bytes of --replay
        Books,         // the head office's books, vouchers of `period`
        BooksMasters,  // the head office's masters
    } source = Body::Fixed;
    // The import faults: after the request took effect, the connection is reset or held
    // instead of answered.
    enum class Break { None, Reset, Stall } instead = Break::None;
    AnswerCharset charset = AnswerCharset::Ascii;
    Period period;
    std::pair<std::size_t, std::size_t> vouchers{0, 0};
    ExportFlaws flaws;
    // The reset or stall fault cuts this answer after 8 KiB of body, or before its end when it
    // is shorter.
    bool cut = false;
    std::string what;  // for the log
};

class AnswerChooser {
public:
    // `head_office` null: a branch with the made-up `company`.
    AnswerChooser(const ServerOptions& options, const Company& company, BooksFile* head_office);

    Answer Choose(const http::Request& req);

private:
    bool FaultHitsImport(const Envelope& env);
    void Import(const Envelope& env, const std::string& text, Answer& a);
    void BookImport(const Envelope& env, const std::string& text, Answer& a);
    void ExportOfData(const Envelope& env, Answer& a);
    void DateCount(const Envelope& env, Answer& a);
    void OpenCompanies(Answer& a);

    const ServerOptions& opt_;
    const Company& company_;
    BooksFile* head_office_;
    std::size_t import_requests_ = 0;    // that carried objects, for --fault-request
    std::size_t day_book_requests_ = 0;  // for --fault-request
};

}  // namespace korvane::standin
