// tally-standin: a stand-in for the Tally server's XML-over-HTTP gateway, for demos, tests and
// benchmarks. See README.md beside this file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "books_file.h"
#include "company.h"
#include "control_files.h"
#include "export_answer.h"
#include "http_io.h"
#include "standin_server.h"
#include "tally_date.h"
#include "text_encoding.h"

namespace {

using namespace korvane::standin;

// Writes the export answer for a period to a file (or "-" for standard output), as the server
// would send it, and says how many vouchers it holds.
int WriteExportFile(const Company& company, const std::string& path, const std::string& from,
                    const std::string& to, const std::string& charset) {
    // An empty --from or --to leaves that end of the period unset. A date given but rejected by
    // ParseTallyDate leaves its end empty, and the check below turns that into exit code 2.
    Period period;
    if (!from.empty()) period.from = ParseTallyDate(from);
    if (!to.empty()) period.to = ParseTallyDate(to);
    if ((!from.empty() && !period.from) || (!to.empty() && !period.to)) {
        std::cerr << "tally-standin: --from and --to take dates such as 1-4-2024 or 1-Apr-2024\n";
        return 2;
    }
    // Any label other than "utf-16" means Ascii; the IsMember check on --export-charset allows
    // only "utf-16" or "8-bit".
    const AnswerCharset cs = charset == "utf-16" ? AnswerCharset::Utf16Le : AnswerCharset::Ascii;
    std::ofstream file;
    // With path "-" the ofstream is never opened and output goes to std::cout. A file opens
    // binary, so UTF-16 bytes get no newline translation, and truncated, so an older, longer file
    // leaves no tail.
    std::ostream* out = &std::cout;
    if (path != "-") {
        file.open(path, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "tally-standin: cannot write " << path << "\n";
            return 2;
        }
        out = &file;
    }
    // The answer is built piece by piece: each Next call appends to the cleared utf8 string, and
    // that piece is encoded and written before the next one; Next returning false ends the loop.
    ExportStream stream(company, period);
    std::string utf8;
    std::string wire;
    std::size_t bytes = 0;
    while (true) {
        // Both strings are cleared each round because Next and AppendEncoded append to them.
        utf8.clear();
        if (!stream.Next(utf8, 1 << 20)) break;
        wire.clear();
        AppendEncoded(utf8, cs, wire);
        out->write(wire.data(), static_cast<std::streamsize>(wire.size()));
        // Counts encoded bytes as written, not the UTF-8 length.
        bytes += wire.size();
    }
    // Flushing first makes a failed buffered write show in the stream state tested below.
    out->flush();
    if (!*out) {
        std::cerr << "tally-standin: writing " << path << " failed\n";
        return 2;
    }
    // The report goes to standard error because standard output may be carrying the export itself
    // when the path is "-".
    std::cerr << "tally-standin: wrote " << bytes << " bytes (" << charset << "), "
              << stream.voucher_count() << " vouchers\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ServerOptions opt;
    std::string fault_name = "none";
    std::string export_to;
    std::string from;
    std::string to;
    std::string export_charset = "utf-16";
    std::string books_path;
    // Megabytes of 10^6 bytes: the default 8 becomes 8,000,000 bytes when passed to BooksFile.
    double books_sync_mb = 8;
    std::string port_file;
    std::string log_file;
    std::string stop_file;

    CLI::App app{
        "tally-standin: a stand-in Tally server. Answers the Tally XML-over-HTTP requests of\n"
        "Korvane Ferrolin (the probe, the TallyToTally export and Tally's own reports: List\n"
        "of Accounts, Day Book, the voucher count per date, the open companies) with a\n"
        "made-up company, one request at a time, and can imitate Tally's failures. With\n"
        "--books it is the head office instead: it books what is imported and exports what\n"
        "it holds.",
        "tally-standin"};
    app.add_option("--port", opt.port, "TCP port; 0 picks a free one (default 9000)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--bind", opt.bind, "address to listen on (default 127.0.0.1)");
    // The option pointer is kept so that count() can tell later whether --company was actually
    // given, which decides the company name handed to BooksFile.
    auto* company_option = app.add_option("--company", opt.company.name,
                                          "company name (default \"Korvane Demo Traders\"; with\n"
                                          "--books: the books' own, else that)");
    auto* seed_option = app.add_option("--seed", opt.company.seed,
                                       "seed of the made-up books (default 1)");
    auto* vouchers_option = app.add_option(
        "--vouchers", opt.company.vouchers,
        "vouchers in the books, spread evenly over 1-Apr-2024..31-Mar-2025 (default 25)");
    app.add_option("--rate", opt.rate_mb_per_s,
                   "pace answers at this many MB (10^6 bytes) a second; 0: no pacing (default)")
        ->check(CLI::NonNegativeNumber);
    auto* fault_option =
        app.add_option("--fault", fault_name,
                       "imitate a failure: none, no-company, no-addon, empty, malformed,\n"
                       "http-500, reset, slow, stall, import-error, period-ignored,\n"
                       "today-only, miscount (see README.md)")
            ->check(CLI::IsMember(FaultNames()));
    // needs() only demands that --fault is present. Whether the fault kind suits --fault-request
    // is checked after parsing, once the name is turned into a Fault.
    app.add_option("--fault-request", opt.fault_request,
                   "the fault (reset, stall or import-error) acts only on the Nth import request\n"
                   "that carries objects, and reset or stall on the Nth Day Book request;\n"
                   "counted from 1")
        ->check(CLI::PositiveNumber)
        ->needs(fault_option);
    auto* cancelled_option = app.add_option("--cancelled", opt.company.cancelled_every,
                   "every Nth voucher is cancelled (ISCANCELLED Yes); 0: none (default)");
    auto* optional_option = app.add_option("--optional", opt.company.optional_every,
                   "every Nth voucher is optional (ISOPTIONAL Yes); 0: none (default)");
    app.add_option("--open-company", opt.open_companies,
                   "a further company listed as open (repeatable); listed only");
    app.add_option("--delay", opt.delay_s, "seconds before the first byte with --fault slow (default 2)")
        ->check(CLI::NonNegativeNumber);
    auto* replay_option = app.add_option("--replay", opt.replay_file,
                                         "answer every TallyToTally export with this file's\n"
                                         "bytes, unchanged")
                              ->check(CLI::ExistingFile);
    auto* replay_charset_option = app.add_option("--replay-charset", opt.replay_charset,
                   "charset label sent with --replay (e.g. utf-16, utf-8; \"none\" for no label);\n"
                   "default: utf-16 when the file starts like UTF-16LE, else utf-8");
    auto* export_to_option = app.add_option(
        "--export-to", export_to,
        "write the export answer for --from/--to to FILE (\"-\": standard output) and exit");
    app.add_option("--from", from, "first day of --export-to's period (default: the books' first)");
    app.add_option("--to", to, "last day of --export-to's period (default: the books' last)");
    app.add_option("--export-charset", export_charset,
                   "encoding of --export-to: utf-16 (as for a UTF-16 request, default) or 8-bit")
        ->check(CLI::IsMember({"utf-16", "8-bit"}));
    // Head office mode keeps real books, so every option that shapes the made-up company, replays
    // a file or exports once is refused alongside it.
    auto* books_option =
        app.add_option("--books", books_path,
                       "be the head office: keep its books in FILE (loaded when it exists), book\n"
                       "what is imported and export what they hold")
            ->excludes(seed_option, vouchers_option, replay_option, replay_charset_option,
                       export_to_option, cancelled_option, optional_option);
    app.add_option("--company-guid", opt.company_guid,
                   "with --books: the open company's GUID (default: one derived from its name)")
        ->needs(books_option);
    app.add_option("--books-sync", books_sync_mb,
                   "rewrite the books file after every import while the books hold at most this\n"
                   "many MB; larger books when half of them has changed, and on exit (default 8)")
        ->check(CLI::NonNegativeNumber);
    // For a program that can read no pipe and send no signal, such as a Windows test under Wine.
    app.add_option("--port-file", port_file,
                   "once listening, write the port to FILE (whole or not at all); removed when\n"
                   "the server has stopped")
        ->excludes(export_to_option);
    app.add_option("--log-file", log_file,
                   "append the request log (everything for standard error) to FILE");
    app.add_option("--stop-file", stop_file,
                   "stop as on SIGTERM once FILE exists (looked for ten times a second)")
        ->excludes(export_to_option);
    app.footer(
        "Stops on SIGINT or SIGTERM with exit code 0. Exit codes: 0 stopped cleanly or file\n"
        "written; 1 cannot listen, or cannot write --port-file or --log-file; 2 cannot write\n"
        "--export-to; 3 the books cannot be read or written; others: a bad command line.\n"
        "A request log goes to standard error; standard output carries only the line\n"
        "\"tally-standin listening on http://ADDRESS:PORT\".");

    // Parse errors and the ValidationErrors thrown below share one path, where app.exit prints the
    // message and returns CLI11's exit code.
    try {
        app.parse(argc, argv);
        ParseFault(fault_name, opt.fault);
        // A fault_request of 0 means the option was not given. For example, --fault slow
        // --fault-request 2 is refused here.
        if (opt.fault_request != 0 && opt.fault != Fault::Reset && opt.fault != Fault::Stall &&
            opt.fault != Fault::ImportError) {
            throw CLI::ValidationError("--fault-request", "goes with --fault reset, stall or "
                                                          "import-error");
        }
        if (!books_path.empty() && opt.fault == Fault::Malformed) {
            throw CLI::ValidationError("--fault malformed",
                                       "damages the made-up company, not --books");
        }
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    // The log is redirected before anything else runs, so every later message on standard error
    // reaches the file. Failure gives exit code 1, as the footer states.
    if (!log_file.empty()) {
        try {
            SendLogTo(log_file);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tally-standin: %s\n", e.what());
            return 1;
        }
    }
    // Registered before exporting or serving, so a stop file that appears during any later wait is
    // seen.
    if (!stop_file.empty()) http::StopWhenFileAppears(stop_file);

    // Export mode never listens. Because --books excludes --export-to, opt.company here always
    // describes the made-up company.
    if (!export_to.empty()) {
        const Company company(opt.company);
        return WriteExportFile(company, export_to, from, to, export_charset);
    }

    std::unique_ptr<BooksFile> books;
    if (!books_path.empty()) {
        try {
            // BooksFile gets an explicit company name only when --company appeared on the command
            // line; otherwise it gets nullopt, with opt.company.name passed separately.
            const std::optional<std::string> company =
                company_option->count() != 0 ? std::optional(opt.company.name) : std::nullopt;
            // The megabyte figure is truncated to whole bytes, e.g. 0.5 gives 500000.
            books = std::make_unique<BooksFile>(books_path, company, opt.company.name,
                                                static_cast<std::uint64_t>(books_sync_mb * 1e6));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tally-standin: %s\n", e.what());
            return 3;
        }
    }
    try {
        // The raw pointer is taken before the unique_ptr moves into the server. Moving a
        // unique_ptr leaves the object where it is, so the pointer stays valid while the server
        // lives.
        const BooksFile* head_office = books.get();
        StandinServer server(opt, std::move(books));
        // Listen returns the port actually bound, which with --port 0 is the free one the system
        // picked.
        const int port = server.Listen();
        // The port file is written before the listening line is printed.
        if (!port_file.empty()) WritePortFile(port_file, port);
        std::printf("tally-standin listening on %s\n", server.Url().c_str());
        // The flush makes the listening line reach a reader on a pipe at once rather than when the
        // program exits.
        std::fflush(stdout);
        if (head_office != nullptr) {
            std::fprintf(stderr,
                         "tally-standin: head office, company \"%s\" open, books in %s (%zu "
                         "masters, %zu vouchers), fault %s\n",
                         head_office->books().company().c_str(), head_office->path().c_str(),
                         head_office->books().master_count(), head_office->books().voucher_count(),
                         FaultName(opt.fault));
        } else {
            std::fprintf(stderr,
                         "tally-standin: company \"%s\", seed %llu, %zu vouchers, fault %s%s%s\n",
                         opt.company.name.c_str(),
                         static_cast<unsigned long long>(opt.company.seed), opt.company.vouchers,
                         FaultName(opt.fault),
                         opt.replay_file.empty() ? "" : ", replaying ", opt.replay_file.c_str());
        }
        // Serve blocks until the server is stopped, and its result becomes the exit code.
        const int code = server.Serve();
        // Its books written, the server is gone: whoever waits for it learns so.
        if (!port_file.empty()) std::remove(port_file.c_str());
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tally-standin: %s\n", e.what());
        return 1;
    }
}
