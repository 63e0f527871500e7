// The inspection of an export file: any file, fed in pieces of any size (down to none and one
// byte, around the final CR LF), never crashes or hangs it, stays within the XML check's
// bounds (the run's time and memory limits), and says the same as the file fed in one piece.
// The input is the file as it is; the seeds are enciphered export files.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>

#include "core/exportfile/export_inspection.h"

namespace {

using korvane::ExportInspection;

// The pieces' sizes come from the file itself, so that an input always gives the same cuts.
std::uint32_t SeedOf(std::string_view file) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

bool SameFindings(const ExportInspection& a, const ExportInspection& b) {
    if (a.state != b.state || a.fileSize != b.fileSize) return false;
    if (!a.IsWhole()) return true;  // the parser's reason may name another spot of the cut
    return a.envelopes == b.envelopes && a.vouchers == b.vouchers && a.masters == b.masters &&
           a.mastersOfOtherNames == b.mastersOfOtherNames &&
           a.firstVoucherDate == b.firstVoucherDate && a.lastVoucherDate == b.lastVoucherDate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);

    korvane::ExportInspector inOnePiece;
    inOnePiece.Feed(file);
    const ExportInspection whole = inOnePiece.Finish();

    std::minstd_rand random(SeedOf(file));
    korvane::ExportInspector inPieces;
    std::string_view rest = file;
    while (!rest.empty()) {
        // Mostly tiny pieces, now and then a large one.
        const std::size_t most = random() % 8 == 0 ? 4096 : 3;
        const std::size_t n = std::min<std::size_t>(rest.size(), random() % (most + 1));
        inPieces.Feed(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    const ExportInspection pieced = inPieces.Finish();

    if (!SameFindings(whole, pieced)) std::abort();
    if (whole.state == ExportInspection::State::NotWellFormed && whole.parserReason.empty())
        std::abort();
    if (whole.masters.size() > korvane::MaxMasterNames) std::abort();
    return 0;
}
