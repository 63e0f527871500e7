// Speed of the answer decoder, the cleaner and the cipher on one 64 MiB buffer, beside memcpy of
// the same buffer measured in the same run. After the usual table a summary prints each speed as
// a ratio to memcpy, which is the figure to compare across machines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/exportfile/cipher.h"
#include "core/text/cleaner.h"
#include "core/text/response_decoder.h"

namespace {

using namespace korvane;

// Every benchmark counts this many bytes per iteration through done(), so the generators below
// must return exactly kSize bytes: 64 << 20 = 67,108,864.
constexpr std::size_t kSize = std::size_t{64} << 20;
// cipher_streaming_64k hands whole kChunk lengths by pointer, so kSize must stay a multiple of it
// (64 MiB / 64 KiB = 1,024 chunks).
constexpr std::size_t kChunk = std::size_t{64} << 10;

// Text shaped like a Tally export answer: vouchers with ledger entries, CR LF line ends,
// entities, an occasional "&#4;" and a rare control byte.
std::string typical_export_text() {
    static const char* const kTypes[] = {"Sales", "Purchase", "Receipt", "Payment", "Journal"};
    static const char* const kLedgers[] = {"Cash",         "Sales Account",  "Sundry Debtors",
                                           "HDFC Bank",    "Output CGST 9%", "Purchase Account",
                                           "Rent & Rates", "Bharat Traders"};
    // A fixed seed gives the same text on each run of one build, so runs compare.
    std::mt19937 rng(1);
    // Gives 0 .. n-1, so n must be at least 1.
    auto pick = [&rng](unsigned n) {
        return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
    };
    std::string s;
    // The loop stops only once the text reaches kSize, so the last voucher runs past it; the
    // headroom keeps that overshoot from reallocating.
    s.reserve(kSize + 8192);
    s += "<ENVELOPE>\r\n<HEADER>\r\n<VERSION>1</VERSION>\r\n<STATUS>1</STATUS>\r\n</HEADER>\r\n"
         "<BODY>\r\n<DATA>\r\n";
    // Starting at 1 makes the first character reference land on voucher 50 and the first raw
    // control byte on voucher 400.
    for (unsigned n = 1; s.size() < kSize; ++n) {
        char line[160];
        std::snprintf(
            line, sizeof line,
            "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\">\r\n<VOUCHER REMOTEID=\"%08x-%04x-%04x\""
            " VCHTYPE=\"%s\" ACTION=\"Create\">\r\n",
            n * 2654435761u, pick(65536), pick(65536), kTypes[pick(5)]);
        s += line;
        std::snprintf(line, sizeof line,
                      "<DATE>2024%02u%02u</DATE>\r\n<VOUCHERNUMBER>%u</VOUCHERNUMBER>\r\n",
                      1 + pick(12), 1 + pick(28), n);
        s += line;
        s += "<NARRATION>Being goods sold &amp; delivered vide bill no. ";
        s += std::to_string(n);
        if (n % 50 == 0) s += " &#4;";
        // Voucher 400 gets 0x1A and voucher 800 gets 0x04, alternating every 400 from there.
        if (n % 400 == 0) s += (n % 800 == 0) ? '\x04' : '\x1a';
        s += "</NARRATION>\r\n";
        // Two to four entries; only the first has a negative amount and ISDEEMEDPOSITIVE Yes.
        for (unsigned k = 0, entries = 2 + pick(3); k < entries; ++k) {
            std::snprintf(line, sizeof line,
                          "<ALLLEDGERENTRIES.LIST>\r\n<LEDGERNAME>%s</LEDGERNAME>\r\n"
                          "<ISDEEMEDPOSITIVE>%s</ISDEEMEDPOSITIVE>\r\n",
                          kLedgers[pick(8)], k == 0 ? "Yes" : "No");
            s += line;
            std::snprintf(line, sizeof line,
                          "<AMOUNT>%s%u.%02u</AMOUNT>\r\n</ALLLEDGERENTRIES.LIST>\r\n",
                          k == 0 ? "-" : "", pick(500000), pick(100));
            s += line;
        }
        s += "</VOUCHER>\r\n</TALLYMESSAGE>\r\n";
    }
    // This cuts the last voucher mid-way. The text is all ASCII, so the cut splits no UTF-8
    // sequence, and utf16le can read it.
    s.resize(kSize);
    return s;
}

// Half of the bytes are control bytes that the cleaner drops.
std::string text_full_of_dropped_bytes() {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> control(0, 25);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string s(kSize, ' ');
    // Even positions get a control byte and odd positions a letter, which gives the half stated
    // above. For example, c = 5 stays 0x05, while c = 9 becomes 14 and c = 25 becomes 30.
    for (std::size_t i = 0; i < kSize; ++i) {
        const int c = control(rng);
        s[i] = static_cast<char>((i & 1) ? letter(rng) : (c < 9 ? c : c + 5));  // skips 9..13
    }
    return s;
}

// Every occurrence of `from` replaced by `to`.
std::string replaced(const std::string& s, std::string_view from, std::string_view to) {
    std::string r;
    r.reserve(s.size() + s.size() / 8);
    std::size_t at = 0;
    // Each search resumes after the previous match, so matches are replaced left to right without
    // overlap. `from` must not be empty, or `at` would not advance.
    for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        r.append(s, at, hit - at);
        r += to;
    }
    r.append(s, at);
    return r;
}

// UTF-8 text (valid, as the answers made here are) as UTF-16LE.
std::string utf16le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto unit = [&out](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte sets the sequence length. Example: the rupee sign is E2 82 B9, so it has
        // length 3 and starts from E2 & 0x0F = 0x2.
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        // Each continuation byte adds 6 bits. Tracing E2 82 B9: 0x2 becomes 0x82, then 0x20B9,
        // which is written as B9 20.
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        // Code points beyond 16 bits become a surrogate pair. Example: U+1F600 less 0x10000 is
        // 0xF600, giving 0xD83D and then 0xDE00.
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Members are built in declaration order, so `typical` must stay first: enciphered, typical16 and
// names8 are all made from it.
struct Data {
    std::string typical = typical_export_text();
    // What the decipher reads: the typical text enciphered, so that its chains behave as on
    // an export file.
    std::string enciphered = EncipherString(typical, ExportKey);
    std::string dropped = text_full_of_dropped_bytes();
    // The shared destination of the benchmarks that write into a buffer; it must hold kSize bytes.
    std::string out = std::string(kSize, '\0');
    // The answer as Tally sends it (UTF-16LE), and as UTF-8; the same with some ledger names
    // outside Windows-1252 (the rupee sign, Devanagari).
    std::string typical16 = utf16le(typical);
    // Both names appear in kLedgers, so they are present in the text. The result is longer than
    // kSize, which is why the Names decoders report names8.size().
    std::string names8 = replaced(replaced(typical, "HDFC Bank", "Petty Cash \u20B9"),
                                  "Bharat Traders",
                                  "\u0930\u093E\u092E \u091F\u094D\u0930\u0947\u0921\u0930");
    std::string names16 = utf16le(names8);
};

// The data is built on the first call, inside a benchmark function but before its timed loop, so
// generation time is not measured.
Data& data() {
    static Data d;
    return d;
}

// Lets the cipher functions read and write the string's own buffer in place.
std::uint8_t* bytes(std::string& s) { return reinterpret_cast<std::uint8_t*>(s.data()); }

// All benchmarks report bytes per second in the same units, which is the counter RatioReporter
// averages.
void done(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kSize));
}

void BM_Memcpy(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        std::memcpy(d.out.data(), d.typical.data(), kSize);
        // Without this, the copy into an unread buffer could be dropped.
        benchmark::ClobberMemory();
    }
    done(state);
}

void BM_CleanTypical(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(strip_invalid_xml_to(d.typical, d.out.data()));
    done(state);
}

// The string form allocates a fresh 64 MiB result each time: page faults included.
void BM_CleanTypicalNewString(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        std::string r = strip_invalid_xml(d.typical);
        benchmark::DoNotOptimize(r.data());
    }
    done(state);
}

void BM_CleanDroppedBytes(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(strip_invalid_xml_to(d.dropped, d.out.data()));
    done(state);
}

// As the export engine uses it: 64 KiB chunks, one reused output buffer.
void BM_CleanStreaming64K(benchmark::State& state) {
    Data& d = data();
    const std::string_view text = d.typical;
    std::string out;
    out.reserve(kChunk + 8);
    for (auto _ : state) {
        // A fresh cleaner each iteration, so no state carries over between passes. Clearing `out`
        // before each Feed keeps only one chunk's output, and Finish is called for anything still
        // held.
        StreamingCleaner cleaner;
        for (std::size_t at = 0; at < kSize; at += kChunk) {
            out.clear();
            cleaner.Feed(text.substr(at, kChunk), out);
            benchmark::DoNotOptimize(out.data());
        }
        out.clear();
        cleaner.Finish(out);
    }
    done(state);
}

void BM_Encipher(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        EncipherBuffer(bytes(d.typical), kSize, bytes(d.out), kSize, ExportKey);
        benchmark::ClobberMemory();
    }
    done(state);
}

void BM_EncipherNewString(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        std::string r = EncipherString(d.typical, ExportKey);
        benchmark::DoNotOptimize(r.data());
    }
    done(state);
}

// The decipher as the plain byte loop it used to be: the baseline of the deciphers.
void BM_DecipherByteLoop(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        // The running word starts at K2. Each plain byte is the cipher byte XOR the word's high
        // byte. The next word is (plain + low byte) truncated to 8 bits, times K0 plus K1, in 16
        // bits. Example: with w = 0x1234 and input 0x56, plain = 0x44 and the next word is 0x78 *
        // K0 + K1. Each byte therefore waits on the one before.
        std::uint16_t w = ExportKey.K2;
        const std::uint8_t* in = bytes(d.enciphered);
        std::uint8_t* out = bytes(d.out);
        for (std::size_t i = 0; i < kSize; ++i) {
            const auto plain = static_cast<std::uint8_t>(in[i] ^ (w >> 8));
            out[i] = plain;
            w = static_cast<std::uint16_t>(static_cast<std::uint8_t>(plain + (w & 0xFF)) *
                                               ExportKey.K0 +
                                           ExportKey.K1);
        }
        benchmark::ClobberMemory();
    }
    done(state);
}

void BM_Decipher(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        // The same input and output as the byte loop, so the two times compare directly.
        DecipherBuffer(bytes(d.enciphered), kSize, bytes(d.out), kSize, ExportKey);
        benchmark::ClobberMemory();
    }
    done(state);
}

// As the export engine enciphers, and as inspect and the import read a file: 64 KiB chunks.
void cipher_streaming_64k(benchmark::State& state, bool encipher) {
    Data& d = data();
    // Enciphering reads the plain text and deciphering reads the enciphered text, so each
    // direction starts from its own kind of input.
    std::uint8_t* in = bytes(encipher ? d.typical : d.enciphered);
    std::vector<std::uint8_t> out(kChunk);
    for (auto _ : state) {
        // A new cipher per iteration restarts the running state. `out` holds one chunk and is
        // overwritten each time.
        StreamCipher cipher(ExportKey, encipher);
        for (std::size_t at = 0; at < kSize; at += kChunk) {
            cipher.Process(in + at, kChunk, out.data());
            benchmark::ClobberMemory();
        }
    }
    done(state);
}

void BM_EncipherStreaming64K(benchmark::State& state) { cipher_streaming_64k(state, true); }
void BM_DecipherStreaming64K(benchmark::State& state) { cipher_streaming_64k(state, false); }

// The answer's bytes decoded to Windows-1252 in 64 KiB pieces, as they arrive from the network.
// The speed is given in bytes of the text (its UTF-8 form), so that both encodings compare.
void decode(benchmark::State& state, std::string_view contentType, const std::string& bytes,
            std::size_t textSize) {
    std::string out;
    out.reserve(kChunk + 8);
    for (auto _ : state) {
        // Each iteration decodes from a fresh decoder chosen by the content type. Pieces of 65,536
        // bytes keep UTF-16 pieces even in length, and Finish receives whatever the decoder still
        // holds.
        ResponseDecoder decoder(contentType);
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            out.clear();
            decoder.Feed(std::string_view(bytes).substr(at, kChunk), out);
            benchmark::DoNotOptimize(out.data());
        }
        out.clear();
        decoder.Finish(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(textSize));
}

void BM_DecodeUtf16Typical(benchmark::State& state) {
    // All-ASCII typical text makes typical16 2 * kSize bytes, but kSize is reported, so the speed
    // compares with the UTF-8 case.
    decode(state, "text/xml; charset=utf-16", data().typical16, kSize);
}
void BM_DecodeUtf8Typical(benchmark::State& state) {
    decode(state, "text/xml; charset=utf-8", data().typical, kSize);
}
void BM_DecodeUtf16Names(benchmark::State& state) {
    decode(state, "text/xml; charset=utf-16", data().names16, data().names8.size());
}
void BM_DecodeUtf8Names(benchmark::State& state) {
    decode(state, "text/xml; charset=utf-8", data().names8, data().names8.size());
}

// The summary lists benchmarks in the order their runs are first reported.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf16Typical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8Typical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf16Names)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8Names)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanTypicalNewString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanDroppedBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanStreaming64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encipher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncipherNewString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncipherStreaming64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecipherByteLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decipher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecipherStreaming64K)->Unit(benchmark::kMillisecond);

// The normal console table, plus the speeds kept for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregate rows from repetitions and failed runs are skipped. Repeated iteration runs
            // of one name are summed and later averaged.
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // operator[] creates {0, 0} for a new name, so a zero count means it was seen for the
            // first time.
            auto& [sum, count] = speeds_[run.benchmark_name()];
            if (count == 0) order_.push_back(run.benchmark_name());
            sum += it->second.value;
            ++count;
        }
        // The console table still gets every run, including the skipped ones.
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintSummary() const {
        // A filter that leaves out BM_Memcpy leaves nothing to divide by.
        const auto base = speeds_.find("BM_Memcpy");
        if (base == speeds_.end()) {
            std::printf("\n(no memcpy baseline in this run: ratios not shown)\n");
            return;
        }
        const double memcpy_speed = base->second.first / base->second.second;
        std::printf("\n%-28s %12s %14s\n", "benchmark", "GiB/s", "ratio to memcpy");
        for (const std::string& name : order_) {
            const auto& [sum, count] = speeds_.at(name);
            const double speed = sum / count;
            // Speeds are shown in GiB/s, and the ratio divides by memcpy's mean speed. Example:
            // 2.5 GiB/s against 10 GiB/s prints 0.250.
            std::printf("%-28s %12.3f %14.3f\n", name.c_str(), speed / (1u << 30),
                        speed / memcpy_speed);
        }
    }

private:
    std::map<std::string, std::pair<double, int>> speeds_;
    std::vector<std::string> order_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it recognizes; anything left over is an unknown argument and
    // ends the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Called only after all benchmarks have run, so every speed has been collected.
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
