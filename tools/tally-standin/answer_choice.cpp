/*
 * Turns one parsed HTTP request into an Answer (status, content type, charset, a fixed body or the
 * source to stream it from, and a log line) without sending anything. Choose handles the Http500
 * fault and non-POST methods first. It then decodes the body to pick the answer's charset, reads
 * the envelope and hands each request kind to Import, ExportOfData, DateCount or OpenCompanies.
 * With a head office's BooksFile, imports are booked and exports stream from those books; without
 * one, answers come from the made-up Company or a replay file. The counters import_requests_ and
 * day_book_requests_ last as long as the chooser, so fault_request counts requests across calls.
 */
#include "answer_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "books_file.h"
#include "collection_answers.h"
#include "day_book_answer.h"

namespace korvane::standin {
namespace {

// Looks only at the first two bytes. A FF FE mark, or a nonzero byte followed by a zero byte (how
// little-endian UTF-16 text in ASCII begins), gives "utf-16". Anything else gives "utf-8",
// including a file that cannot be opened or is shorter than two bytes.
std::string GuessReplayCharset(const std::string& path) {
    const http::Fd f(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    unsigned char head[2] = {0, 0};
    if (f.get() < 0 || read(f.get(), head, 2) != 2) return "utf-8";
    if ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] != 0 && head[1] == 0)) return "utf-16";
    return "utf-8";
}

// A side absent from the envelope stays open; a side present is whatever ParseTallyDate returns
// for it.
Period ReadPeriod(const Envelope& env) {
    Period p;
    if (env.from) p.from = ParseTallyDate(*env.from);
    if (env.to) p.to = ParseTallyDate(*env.to);
    return p;
}

// Each side prints as its parsed date, as its quoted text marked unread and open when the text did
// not parse, or as "(open)" when absent. For example, an unreadable from and no to gives "'x'
// (unread, open)..(open)".
std::string PeriodText(const Envelope& env, const Period& p) {
    const auto side = [](const std::optional<std::string>& text,
                         const std::optional<DayNumber>& d) {
        if (d) return DayToText(*d);
        if (text) return "'" + *text + "' (unread, open)";
        return std::string("(open)");
    };
    return side(env.from, p.from) + ".." + side(env.to, p.to);
}

// How many objects of an import's account the log line lists before "and N more".
constexpr std::size_t kLoggedObjects = 5;

// Created and altered always appear, while deleted, ignored and refused appear only when nonzero.
// For example, 7 objects, 6 created and 1 refused give "...: created 6, altered 0, refused 1: "
// followed by the first five done lines and " and 2 more".
std::string ImportLog(const Envelope& env, const ImportOutcome& outcome) {
    const ImportCounters& c = outcome.counters;
    std::string s = "import '" + env.report + "' of " + std::to_string(env.import_objects) +
                    " objects: created " + std::to_string(c.created) + ", altered " +
                    std::to_string(c.altered);
    if (c.deleted != 0) s += ", deleted " + std::to_string(c.deleted);
    if (c.ignored != 0) s += ", ignored " + std::to_string(c.ignored);
    if (c.errors != 0) s += ", refused " + std::to_string(c.errors);
    for (std::size_t i = 0; i < outcome.done.size() && i < kLoggedObjects; ++i) {
        s += (i == 0 ? ": " : ", ") + outcome.done[i];
    }
    if (outcome.done.size() > kLoggedObjects) {
        s += " and " + std::to_string(outcome.done.size() - kLoggedObjects) + " more";
    }
    return s;
}

}  // namespace

// Keeps references to options and company, so both must outlive the chooser; a null head_office
// means branch mode.
AnswerChooser::AnswerChooser(const ServerOptions& options, const Company& company,
                             BooksFile* head_office)
    : opt_(options), company_(company), head_office_(head_office) {}

// The order of checks matters: the Http500 fault answers every request, GET and HEAD included,
// before the method is even looked at.
Answer AnswerChooser::Choose(const http::Request& req) {
    Answer a;
    if (opt_.fault == Fault::Http500) {
        a.status = 500;
        a.content_type = "text/html; charset=iso-8859-1";
        a.body = InternalErrorPage();
        a.what = "fault http-500";
        return a;
    }
    if (req.method == "GET" || req.method == "HEAD") {
        a.content_type = std::string(ContentTypeFor(AnswerCharset::Ascii));
        a.body = ServerRunningAnswer();
        // HEAD gets the same answer as GET, flagged so the sender can leave the body out.
        a.head_only = req.method == "HEAD";
        a.what = "status";
        return a;
    }
    if (req.method != "POST") {
        a.content_type = std::string(ContentTypeFor(AnswerCharset::Ascii));
        a.body = UnknownRequestAnswer();
        a.what = "unknown method";
        return a;
    }
    // The charset chosen here governs every POST answer below, even when the body failed to
    // decode.
    const DecodedBody decoded = DecodeRequestBody(req.Header("content-type"), req.body);
    a.charset = decoded.answer;
    a.content_type = std::string(ContentTypeFor(decoded.answer));
    if (!decoded.ok) {
        a.body = Encode(UnknownRequestAnswer(), a.charset);
        a.what = "body does not match its charset: unknown request";
        return a;
    }
    const Envelope env = ReadEnvelope(decoded.text);
    switch (env.kind) {
        case RequestKind::Import:
            Import(env, decoded.text, a);
            break;
        case RequestKind::Export:
        case RequestKind::MastersReport:
        case RequestKind::DayBook:
            ExportOfData(env, a);
            break;
        case RequestKind::VoucherDateCount:
            DateCount(env, a);
            break;
        case RequestKind::OpenCompanies:
            OpenCompanies(a);
            break;
        case RequestKind::UnknownReport:
            a.body = Encode(NoReportAnswer(env.report), a.charset);
            a.what = "export of unknown report '" + env.report + "'";
            break;
        case RequestKind::UnknownCollection:
            a.body = Encode(NoCollectionAnswer(env.report), a.charset);
            a.what = "export of unknown collection '" + env.report + "'";
            break;
        case RequestKind::Unknown:
            a.body = Encode(UnknownRequestAnswer(), a.charset);
            a.what = "unknown request";
            break;
    }
    return a;
}

// Only imports that carry objects are counted, so an empty import neither advances
// import_requests_ nor is hit. With fault_request 0, only the ImportError fault hits, and it hits
// every counted import. Otherwise only the counted import whose ordinal equals fault_request is
// hit: with 3, the third non-empty import.
bool AnswerChooser::FaultHitsImport(const Envelope& env) {
    if (env.import_objects == 0) return false;
    ++import_requests_;
    if (opt_.fault_request == 0) return opt_.fault == Fault::ImportError;
    return import_requests_ == opt_.fault_request;
}

void AnswerChooser::Import(const Envelope& env, const std::string& text, Answer& a) {
    // Called before the fault checks, so the count advances even when the NoCompany fault answers.
    const bool hit = FaultHitsImport(env);
    if (opt_.fault == Fault::NoCompany) {
        a.body = Encode(NoCompanyAnswer(true), a.charset);
        a.what = "import: no company (fault)";
    } else if (hit && opt_.fault == Fault::ImportError) {
        a.body = Encode(VoucherTotalsAnswer(), a.charset);
        a.what = "import of " + std::to_string(env.import_objects) +
                 " objects: refused as a whole (fault)";
    } else if (head_office_ != nullptr) {
        BookImport(env, text, a);
    } else {
        a.body = Encode(ImportAnswer(env.import_objects), a.charset);
        a.what = "import of " + std::to_string(env.import_objects) + " objects";
    }
    // Reset and Stall are set after the import was booked or answered, so the request takes effect
    // and only its reply is replaced.
    if (hit && opt_.fault == Fault::Reset) a.instead = Answer::Break::Reset;
    if (hit && opt_.fault == Fault::Stall) a.instead = Answer::Break::Stall;
}

void AnswerChooser::BookImport(const Envelope& env, const std::string& text, Answer& a) {
    Books& books = head_office_->books();
    // A company name that does not match the books books nothing; an empty or blank name counts as
    // the open company.
    if (env.company && !books.IsCompany(*env.company)) {
        a.body = Encode(CompanyNotSetAnswer(*env.company), a.charset);
        a.what = "import of " + std::to_string(env.import_objects) + " objects for company '" +
                 *env.company + "': not the open company, nothing booked";
        return;
    }
    // Zero objects answer a count of 0 without touching the books or calling AfterChange.
    if (env.import_objects == 0) {
        a.body = Encode(ImportAnswer(0), a.charset);
        a.what = "import of 0 objects";
        return;
    }
    // Objects are sliced from the decoded text, not from the envelope, and booked in order.
    const ImportOutcome outcome = books.Import(SliceEnvelope(text).objects);
    a.body = Encode(ImportAnswer(outcome.counters, outcome.line_errors, true), a.charset);
    a.what = ImportLog(env, outcome);
    // A runtime_error from AfterChange only goes into the log line; the answer body, already
    // built, still reports the import.
    try {
        if (const std::string note = head_office_->AfterChange(); !note.empty()) {
            a.what += "; " + note;
        }
    } catch (const std::runtime_error& e) {
        a.what += std::string("; ") + e.what();
    }
}

// "TallyToTally", "List of Accounts" and "Day Book": the exports that answer objects.
void AnswerChooser::ExportOfData(const Envelope& env, Answer& a) {
    const bool day_book = env.kind == RequestKind::DayBook;
    // Because of the &&, day_book_requests_ advances only for Day Book requests.
    const bool hit = day_book && ++day_book_requests_ == opt_.fault_request;
    a.period = ReadPeriod(env);
    a.what = env.kind == RequestKind::Export          ? "export " + PeriodText(env, a.period)
             : env.kind == RequestKind::MastersReport ? std::string("masters' report")
                                                      : "day book " + PeriodText(env, a.period);
    // NoCompany, NoAddon (Export only) and Empty return early. Empty leaves the body empty with
    // source Fixed, so the answer carries no body at all.
    switch (opt_.fault) {
        case Fault::NoCompany:
            a.body = Encode(NoCompanyAnswer(false), a.charset);
            a.what += ": no company (fault)";
            return;
        case Fault::NoAddon:
            if (env.kind != RequestKind::Export) break;
            a.body = Encode(NoReportAnswer("TallyToTally"), a.charset);
            a.what += ": no add-on (fault)";
            return;
        case Fault::Empty:
            a.what += ": empty (fault)";
            return;
        case Fault::Reset:
        case Fault::Stall:
            // With fault_request 0 every export of these kinds is cut. Otherwise only the hit Day
            // Book request is cut, and other exports never are.
            a.cut = opt_.fault_request == 0 || hit;
            break;
        default:
            break;
    }
    a.flaws.bare_ampersand = opt_.fault == Fault::Malformed;
    if (head_office_ != nullptr) {
        if (env.kind == RequestKind::MastersReport) {
            a.source = Answer::Body::BooksMasters;
            a.what += ": " + std::to_string(head_office_->books().master_count()) +
                      " masters of the books";
            return;
        }
        if (env.kind == RequestKind::DayBook) {
            // Clears any cut set above, so the fixed refusal is sent whole.
            a.cut = false;
            a.body = Encode(NoReportAnswer(env.report), a.charset);
            a.what += ": not kept by the head office";
            return;
        }
        a.source = Answer::Body::Books;
        a.what += ": " +
                  std::to_string(BooksStream(head_office_->books(), a.period).voucher_count()) +
                  " vouchers of the books";
        return;
    }
    switch (env.kind) {
        case RequestKind::MastersReport:
            a.source = Answer::Body::Masters;
            a.what += ": " + std::to_string(company_.masters().size()) + " masters";
            break;
        case RequestKind::DayBook: {
            // PeriodIgnored answers every voucher and TodayOnly answers today's alone, whatever
            // period was asked.
            const DayBookPeriod how = opt_.fault == Fault::PeriodIgnored ? DayBookPeriod::Everything
                                      : opt_.fault == Fault::TodayOnly   ? DayBookPeriod::Today
                                                                         : DayBookPeriod::Asked;
            a.source = Answer::Body::DayBook;
            a.vouchers = DayBookVouchers(company_, a.period, how);
            // vouchers is a half-open range, so second minus first is the count.
            a.what += ": " + std::to_string(a.vouchers.second - a.vouchers.first) + " vouchers";
            if (how != DayBookPeriod::Asked) {
                a.what += std::string(" (") + FaultName(opt_.fault) + ")";
            }
            break;
        }
        default:
            // Only Export reaches this default branch. The Malformed fault bypasses the replay so
            // that the generated body can carry the bare ampersand.
            if (!opt_.replay_file.empty() && opt_.fault != Fault::Malformed) {
                a.source = Answer::Body::Replay;
                const std::string cs = opt_.replay_charset.empty()
                                           ? GuessReplayCharset(opt_.replay_file)
                                           : opt_.replay_charset;
                // A replay charset of "none" gives a content type with no charset parameter.
                a.content_type = cs == "none" ? "text/xml" : "text/xml; charset=" + cs;
                a.what += ": replay of " + opt_.replay_file;
                return;
            }
            a.source = Answer::Body::TallyToTally;
            a.what += ": " + std::to_string(company_.VouchersIn(a.period)) + " vouchers";
            break;
    }
    if (a.flaws.bare_ampersand) a.what += ", bare ampersand (fault)";
    if (hit && a.cut) a.what += ", Day Book request " + std::to_string(day_book_requests_);
}

void AnswerChooser::DateCount(const Envelope& env, Answer& a) {
    const Period period = ReadPeriod(env);
    a.what = "voucher count per date " + PeriodText(env, period);
    if (opt_.fault == Fault::NoCompany) {
        a.body = Encode(NoCompanyAnswer(false), a.charset);
        a.what += ": no company (fault)";
        return;
    }
    // Head-office mode keeps no per-date count and answers as an unknown collection.
    if (head_office_ != nullptr) {
        a.body = Encode(NoCollectionAnswer(env.report), a.charset);
        a.what += ": not kept by the head office";
        return;
    }
    const bool miscount = opt_.fault == Fault::Miscount;
    a.body = Encode(VoucherDateCountAnswer(company_, period, miscount), a.charset);
    if (miscount) a.what += ": first date counted one too many (fault)";
}

void AnswerChooser::OpenCompanies(Answer& a) {
    std::vector<OpenCompany> open;
    // The NoCompany fault leaves the list empty, so the answer names no company.
    if (opt_.fault != Fault::NoCompany) {
        if (head_office_ != nullptr) {
            const std::string& name = head_office_->books().company();
            // The head office's GUID comes from the company_guid option when set, otherwise it is
            // derived from the books' company name.
            open.push_back({name, opt_.company_guid.empty() ? GuidFromName(name)
                                                            : opt_.company_guid});
        } else {
            open.push_back({opt_.company.name, company_.names().guid});
        }
        // Extra open companies from the options follow the first one, each with a GUID derived
        // from its name.
        for (const std::string& name : opt_.open_companies) {
            open.push_back({name, GuidFromName(name)});
        }
    }
    a.body = Encode(OpenCompaniesAnswer(open), a.charset);
    a.what = "open companies: " + std::to_string(open.size());
    if (opt_.fault == Fault::NoCompany) a.what += " (fault no-company)";
}

}  // namespace korvane::standin
