// Answers shaped to cost the XML check time in the square of their size: nested elements that
// each declare 999 namespace prefixes followed by many small elements (every element's name
// is looked up through every declaration in scope), and a great many distinct names (libxml2's
// table of names stops growing at 4,608 slots). Each at two sizes, beside a typical answer of
// the same size measured in the same run: time per MB of the XML check itself (in this
// process, in pieces as the export hands them over) and of `korvane-cli inspect` on the same
// text enciphered, with inspect's peak memory (/usr/bin/time). Time per MB that stays the same
// from the smaller size to the larger is linear time. Besides the refused shapes, the worst
// that is still accepted: 64 declarations in scope, and 100,000 distinct names used again and
// again.
//
//   hostile_answers_bench [--cli PATH] [--compare-cli PATH] [--sizes "2 4"]
//     --cli          the korvane-cli to time (default: the one of this build)
//     --compare-cli  another build (say, of an earlier commit) timed on the same files, in
//                    columns of its own
//     --sizes        the two sizes in MB (default "2 4")
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/exportfile/cipher.h"
#include "core/text/xml_answer_check.h"

namespace {

using namespace korvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Appends `part(i)` for i = 0, 1, ... until the text holds `bytes`.
void FillTo(std::string& text, std::size_t bytes, const std::function<std::string(int)>& part) {
    for (int i = 0; text.size() < bytes; ++i) text += part(i);
}

std::string TypicalAnswer(std::size_t bytes) {
    std::string text = "<ENVELOPE><HEADER><VERSION>1</VERSION></HEADER><BODY><DATA>\r\n";
    FillTo(text, bytes, [](int i) {
        const std::string n = std::to_string(i);
        return "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n<VOUCHER VCHTYPE=\"Sales\" "
               "ACTION=\"Create\">\r\n<DATE>20240401</DATE>\r\n<VOUCHERNUMBER>" +
               n + "</VOUCHERNUMBER>\r\n<NARRATION>Being goods sold &amp; delivered vide bill " +
               n + "</NARRATION>\r\n<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME>"
                   "<AMOUNT>-" + n + ".00</AMOUNT></ALLLEDGERENTRIES.LIST>\r\n</VOUCHER>\r\n"
                   "</TALLYMESSAGE>\r\n";
    });
    return text + "</DATA></BODY></ENVELOPE>";
}

// Half of the text in nested elements that declare `each` prefixes apiece (at most `levels`
// of them), the other half in small elements inside the innermost.
std::string Declarations(std::size_t bytes, int each, int levels) {
    std::string text = "<ENVELOPE>";
    int prefix = 0;
    int opened = 0;
    while (text.size() < bytes / 2 && opened < levels) {
        text += "<A";
        for (int i = 0; i < each; ++i) text += " xmlns:p" + std::to_string(prefix++) + "='u'";
        text += ">";
        ++opened;
    }
    FillTo(text, bytes, [](int) { return std::string("<B/>"); });
    for (int i = 0; i < opened; ++i) text += "</A>";
    return text + "</ENVELOPE>";
}

// Short element names, `distinct` of them used in turn.
std::string Names(std::size_t bytes, int distinct) {
    std::string text = "<ENVELOPE>";
    FillTo(text, bytes, [distinct](int i) { return "<N" + std::to_string(i % distinct) + "/>"; });
    return text + "</ENVELOPE>";
}

struct Shape {
    const char* name;
    std::function<std::string(std::size_t)> make;
};

const Shape Shapes[] = {
    {"typical answer (baseline)", TypicalAnswer},
    {"999 declarations per level", [](std::size_t b) { return Declarations(b, 999, 1 << 30); }},
    {"64 declarations in scope",
     [](std::size_t b) {
         return Declarations(b, 2, XmlAnswerCheck::MaxNamespacesInScope / 2);
     }},
    {"all names distinct", [](std::size_t b) { return Names(b, 1 << 30); }},
    {"100,000 names again and again",
     [](std::size_t b) {
         return Names(b, static_cast<int>(XmlAnswerCheck::MaxDistinctNames) - 1);
     }},
};

struct Checked {
    double seconds = 0;
    std::string verdict;  // "accepted" or the start of the refusal
};

Checked CheckInPieces(const std::string& text) {
    constexpr std::size_t Piece = 1 << 20;
    Checked best;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        XmlAnswerCheck check;
        for (std::size_t at = 0; at < text.size() && !check.Failed(); at += Piece)
            check.Feed(std::string_view(text).substr(at, Piece));
        check.Finish();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (run == 0 || seconds < best.seconds) best.seconds = seconds;
        // A refusal by what it refuses: "More than 64 namespace declarations in scope".
        const std::string& reason = check.ErrorReason();
        best.verdict = check.Failed() ? reason.substr(0, reason.find(" are not allowed"))
                                      : "accepted";
    }
    return best;
}

struct Inspected {
    double seconds = 0;
    long peakKiB = 0;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// One run of `cli inspect file`, timed from outside, with the peak memory /usr/bin/time saw.
Inspected Inspect(const std::string& cli, const fs::path& file, const fs::path& scratch) {
    const fs::path memory = scratch / "peak";
    const std::string command = "/usr/bin/time -f %M -o " + Quoted(memory.string()) + " " +
                                Quoted(cli) + " inspect " + Quoted(file.string()) +
                                " >/dev/null 2>&1";
    const auto start = Clock::now();
    [[maybe_unused]] const int status = std::system(command.c_str());
    Inspected r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The last line: a failed command's exit status comes first.
    std::ifstream in(memory);
    for (std::string line; std::getline(in, line);) r.peakKiB = std::atol(line.c_str());
    return r;
}

std::string DefaultCli(const char* argv0) {
    return (fs::absolute(argv0).parent_path() / "../../src/cli/korvane-cli").lexically_normal();
}

}  // namespace

int main(int argc, char** argv) {
    std::string cli = DefaultCli(argv[0]);
    std::string compare;
    double sizes[2] = {2, 4};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--cli") {
            cli = argv[i + 1];
        } else if (option == "--compare-cli") {
            compare = argv[i + 1];
        } else if (option == "--sizes") {
            std::istringstream(argv[i + 1]) >> sizes[0] >> sizes[1];
        } else {
            std::fprintf(stderr, "hostile_answers_bench: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    char pattern[] = "/tmp/korvane-hostile-XXXXXX";
    const fs::path scratch = ::mkdtemp(pattern);
    const fs::path file = scratch / "answer.dat";

    std::printf("time per MB (s/MB) at %g MB | %g MB; inspect's peak memory (MiB) at the larger "
                "size\n",
                sizes[0], sizes[1]);
    std::printf("%-30s %17s %17s %5s", "answer", "check", "inspect", "peak");
    if (!compare.empty()) std::printf(" %17s %5s", "compared inspect", "peak");
    std::printf("  verdict\n");
    for (const Shape& shape : Shapes) {
        double check[2], inspect[2], compared[2];
        long peak = 0, comparedPeak = 0;
        std::string verdict;
        for (int s = 0; s < 2; ++s) {
            const std::string text = shape.make(static_cast<std::size_t>(sizes[s] * 1e6));
            const double mb = static_cast<double>(text.size()) / 1e6;
            const Checked checked = CheckInPieces(text);
            check[s] = checked.seconds / mb;
            verdict = checked.verdict;
            {
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out << EncipherString(text, ExportKey) << "\r\n";
            }
            const Inspected ours = Inspect(cli, file, scratch);
            inspect[s] = ours.seconds / mb;
            peak = ours.peakKiB;
            if (!compare.empty()) {
                const Inspected theirs = Inspect(compare, file, scratch);
                compared[s] = theirs.seconds / mb;
                comparedPeak = theirs.peakKiB;
            }
        }
        std::printf("%-30s %8.4f|%8.4f %8.4f|%8.4f %5ld", shape.name, check[0], check[1],
                    inspect[0], inspect[1], peak / 1024);
        if (!compare.empty())
            std::printf(" %8.4f|%8.4f %5ld", compared[0], compared[1], comparedPeak / 1024);
        std::printf("  %s\n", verdict.c_str());
        std::fflush(stdout);
    }
    fs::remove_all(scratch);
    return 0;
}
