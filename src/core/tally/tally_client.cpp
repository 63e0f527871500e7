#include "core/tally/tally_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "core/tally/tally_errors.h"
#include "core/tally/transfer_stop.h"
#include "core/text/response_decoder.h"
#include "core/text/windows1252.h"

namespace korvane {

std::string TallyResponse;

namespace {

// libcurl's global set-up, done once for the whole program; never undone, since other threads
// of a process may still hold handles at exit.
bool CurlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct CurlEasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The envelope as UTF-16LE without a byte-order mark. A byte that is not valid UTF-8 is read
// as a Windows-1252 byte, so nothing the user typed is dropped. The output is sized once (at
// most two bytes per input byte) and written in place: requests of the import are megabytes.
std::string Utf8ToUtf16LE(std::string_view text) {
    std::string out(text.size() * 2, '\0');
    char* o = out.data();
    auto putUnit = [&o](char16_t u) {
        *o++ = static_cast<char>(u & 0xFF);
        *o++ = static_cast<char>(u >> 8);
    };
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        // Runs of ASCII, nearly all of a request, are widened eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            for (int k = 0; k < 8; ++k) {
                *o++ = static_cast<char>(p[i + k]);
                *o++ = 0;
            }
            i += 8;
        }
        if (i >= n) break;
        unsigned char b = p[i];
        if (b < 0x80) {
            putUnit(b);
            ++i;
            continue;
        }
        const int length = b >= 0xC2 && b <= 0xDF   ? 2
                           : b >= 0xE0 && b <= 0xEF ? 3
                           : b >= 0xF0 && b <= 0xF4 ? 4
                                                    : 0;
        char32_t cp = 0;
        bool valid = length > 0 && i + length <= n;
        if (valid) {
            cp = length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
            for (int k = 1; k < length; ++k) {
                unsigned char c = p[i + k];
                if ((c & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                cp = (cp << 6) | (c & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not valid.
            static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && (cp < kMin[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
                valid = false;
        }
        if (!valid) {
            putUnit(Windows1252ToUnicode(b));
            ++i;
            continue;
        }
        // Two, three or four bytes become one unit, or (four) a surrogate pair: never more
        // than two output bytes per input byte.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            putUnit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            putUnit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            putUnit(static_cast<char16_t>(cp));
        }
        i += length;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

using Clock = std::chrono::steady_clock;

// How long a connection may take.
constexpr std::chrono::seconds ConnectTimeout{15};

// What the libcurl callbacks share with the exchange. The callbacks catch every exception:
// none may cross libcurl's C frames.
struct Exchange {
    TallyAnswerConsumer& consumer;
    ExchangeLimits limits;
    std::string contentType;
    std::optional<ResponseDecoder> decoder;
    NoCompanyScanner scanner;
    std::string text;  // decoded piece, reused from chunk to chunk
    std::uint64_t bytesReceived = 0;
    Clock::time_point lastByte = Clock::now();  // of the answer's head or body
    std::optional<Clock::time_point> answerBegan;  // its status line came
    bool silent = false;               // the server sent nothing for limits.silence
    bool tooLarge = false;             // the answer passed limits.answerBytes
    bool late = false;                 // the answer was not whole by limits.answerDeadline
    bool sentTold = false;             // the consumer heard that the request is out
    long httpStatus = 0;               // an error status (400 or more, or 3xx) that ended it
    std::string httpReason;
    std::exception_ptr consumerError;  // rethrown to the caller
    std::string failure;               // a failure of our own, reported as unreachable

    Exchange(TallyAnswerConsumer& c, const ExchangeLimits& l) : consumer(c), limits(l) {}

    // True (and `late` set) once the answer has taken longer than its deadline.
    bool PastDeadline() {
        if (limits.answerDeadline.count() > 0 && answerBegan &&
            Clock::now() - *answerBegan >= limits.answerDeadline)
            late = true;
        return late;
    }

    // Decoded text goes to the scanner, then to the consumer.
    void Pass(const std::string& piece) {
        scanner.Feed(piece);
        if (!piece.empty()) consumer.OnText(piece);
    }
};

// The status and reason of a status line "HTTP/1.1 404 Not Found"; 0 when it has none.
long StatusOf(std::string_view line, std::string& reason) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    long status = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        status = status * 10 + (c - '0');
    }
    std::string_view rest = line.substr(space + 4);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    reason.assign(rest);
    return status;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    ex->lastByte = Clock::now();
    try {
        std::string_view line(data, n);
        if (line.substr(0, 5) == "HTTP/") {
            ex->contentType.clear();  // a new response (after an interim 1xx) starts afresh
            if (!ex->answerBegan) ex->answerBegan = ex->lastByte;
            std::string reason;
            const long status = StatusOf(line, reason);
            if (status >= 400 || (ex->limits.only2xx && status >= 300)) {
                // Not Tally's answer: its body is not wanted (returning 0 ends the transfer).
                ex->httpStatus = status;
                ex->httpReason = std::move(reason);
                return 0;
            }
            return n;
        }
        std::size_t colon = line.find(':');
        if (ex->PastDeadline()) return 0;
        if (colon == std::string_view::npos) return n;
        std::string name(line.substr(0, colon));
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (name == "content-type") {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                      value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            ex->contentType.assign(value);
        }
        return n;
    } catch (...) {
        ex->failure = "out of memory while reading the headers";
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    ex->bytesReceived += n;
    ex->lastByte = Clock::now();
    if (ex->limits.answerBytes > 0 && ex->bytesReceived > ex->limits.answerBytes) {
        ex->tooLarge = true;
        return 0;
    }
    if (ex->PastDeadline()) return 0;
    try {
        if (!ex->decoder) {
            ex->decoder.emplace(ex->contentType);
            ex->decoder->SetRepeatedMasterFilter(ex->consumer.RawFilter());
        }
        ex->text.clear();
        ex->decoder->Feed(std::string_view(data, n), ex->text);
    } catch (const std::exception& e) {
        ex->failure = std::string("the answer could not be decoded: ") + e.what();
        return 0;
    }
    try {
        ex->Pass(ex->text);
    } catch (...) {
        ex->consumerError = std::current_exception();
        return 0;
    }
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    auto* ex = static_cast<Exchange*>(user);
    try {
        if (!ex->sentTold && uploadTotal > 0 && uploaded >= uploadTotal) {
            ex->sentTold = true;
            ex->consumer.OnRequestSent();
        }
        ex->consumer.OnProgress(ex->bytesReceived);
    } catch (...) {
        ex->consumerError = std::current_exception();
        return 1;
    }
    // libcurl calls this about once a second also while nothing arrives, connecting included.
    const auto quiet =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - ex->lastByte);
    if (ex->limits.silence.count() > 0 && quiet >= ex->limits.silence) {
        ex->silent = true;
        return 1;
    }
    return ex->PastDeadline() ? 1 : 0;
}

// The Windows Sockets number of a refused connection, which libcurl reports there as its
// system error instead of ECONNREFUSED.
constexpr long WindowsSocketsConnectionRefused = 10061;

// Sorts libcurl's result into what the user is told.
ExchangeFailure Classify(CURLcode rc, long osErrno, const Exchange& ex, std::string text) {
    ExchangeFailure f;
    f.bytesReceived = ex.bytesReceived;
    f.text = std::move(text);
    if (ex.httpStatus != 0) {
        f.kind = ExchangeFailureKind::HttpError;
        f.httpStatus = ex.httpStatus;
        f.httpReason = ex.httpReason;
        return f;
    }
    if (ex.silent) {
        f.kind = ExchangeFailureKind::Silent;
        f.waited = ex.limits.silence;
        return f;
    }
    if (ex.tooLarge) {
        f.kind = ExchangeFailureKind::TooLarge;
        f.bound = ex.limits.answerBytes;
        return f;
    }
    if (ex.late) {
        f.kind = ExchangeFailureKind::Deadline;
        f.waited = ex.limits.answerDeadline;
        return f;
    }
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: f.kind = ExchangeFailureKind::UnknownHost; break;
    case CURLE_COULDNT_CONNECT:
        f.kind = osErrno == static_cast<long>(std::errc::connection_refused) ||
                         osErrno == WindowsSocketsConnectionRefused
                     ? ExchangeFailureKind::Refused
                     : ExchangeFailureKind::Other;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // Only the connection has a time-out of libcurl's.
        f.kind = ExchangeFailureKind::NoConnection;
        f.waited = ConnectTimeout;
        break;
    // A reset or a close in mid-answer: which of the two libcurl sees depends on the
    // platform's sockets; to the user both are a connection that broke off.
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: f.kind = ExchangeFailureKind::Reset; break;
    case CURLE_GOT_NOTHING: f.kind = ExchangeFailureKind::NoAnswer; break;
    default: f.kind = ExchangeFailureKind::Other; break;
    }
    return f;
}

}  // namespace

std::string TallyUrl(std::string_view address, std::int32_t port) {
    // The address is a zero-terminated text: it ends at its first NUL.
    address = address.substr(0, address.find('\0'));
    std::string url = "http://";
    url.append(address);
    url.push_back(':');
    url.append(std::to_string(port));
    return url;
}

namespace {

TallyExchangeResult Perform(Exchange& ex, const TallyRequestBody& request,
                            std::string_view address, std::int32_t port) {
    TallyExchangeResult result;
    auto fail = [&result](std::string why) {
        result.code = TALLY_UNREACHABLE;
        result.failure = why;
        result.cause.kind = ExchangeFailureKind::Other;
        result.cause.text = std::move(why);
        return result;
    };
    if (!CurlReady()) return fail("libcurl could not be initialised");
    std::unique_ptr<CURL, CurlEasyFree> curl(curl_easy_init());
    if (!curl) return fail("libcurl could not create a handle");

    const std::string url = TallyUrl(address, port);
    const std::string& body = request.utf16le;
    std::unique_ptr<curl_slist, CurlListFree> headers(
        curl_slist_append(nullptr, "Content-Type: text/xml;charset=utf-16"));
    // libcurl would announce larger bodies with "Expect: 100-continue", which a server that
    // does not answer it turns into a second's wait.
    curl_slist* withExpect = headers ? curl_slist_append(headers.get(), "Expect:") : nullptr;
    if (withExpect == nullptr) return fail("out of memory");

    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    const bool ok =
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
        // Tally sits on this machine or the LAN: a proxy named in the environment would only
        // get in the way.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK &&
        // Give up on a dead address instead of hanging; once connected only the caller's
        // limit holds, since a big export takes long.
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ConnectTimeout.count())) ==
            CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        // A Tally machine that vanishes mid-answer is noticed instead of waited for forever.
        curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 20L) == CURLE_OK &&
        // Larger pieces mean fewer trips through the decoding chain on big answers.
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 1024L * 1024) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex) == CURLE_OK &&
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!ok) return fail("libcurl refused an option");

    ex.lastByte = Clock::now();
    const CURLcode rc = curl_easy_perform(h);
    if (ex.consumerError) return result;  // the caller rethrows it
    if (rc != CURLE_OK) {
        if (!ex.failure.empty()) return fail(ex.failure);
        std::string why = curl_easy_strerror(rc);
        if (errorText[0] != '\0') why += std::string(": ") + errorText;
        long osErrno = 0;
        curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        result.code = TALLY_UNREACHABLE;
        result.failure = why;
        result.cause = Classify(rc, osErrno, ex, std::move(why));
        return result;
    }
    if (ex.decoder) {
        ex.text.clear();
        try {
            ex.decoder->Finish(ex.text);
        } catch (const std::exception& e) {
            return fail(std::string("the answer could not be decoded: ") + e.what());
        }
        try {
            ex.Pass(ex.text);
        } catch (...) {
            ex.consumerError = std::current_exception();
            return result;
        }
    }
    result.code = ex.scanner.Found() ? TALLY_NO_COMPANY : TALLY_OK;
    return result;
}

}  // namespace

namespace {
// Out of memory or the like in our own part: a failure of the exchange.
TallyExchangeResult OwnPartFailed(const char* what, std::string_view address, std::int32_t port) {
    TallyExchangeResult result;
    result.code = TALLY_UNREACHABLE;
    result.failure = what;
    result.cause.kind = ExchangeFailureKind::Other;
    result.cause.text = what;
    result.cause.address = address.substr(0, address.find('\0'));
    result.cause.port = port;
    return result;
}
}  // namespace

TallyRequestBody EncodeTallyRequest(std::string_view envelopeUtf8) {
    return TallyRequestBody{Utf8ToUtf16LE(envelopeUtf8)};
}

TallyExchangeResult PostToTallyStreaming(std::string_view envelopeUtf8, std::string_view address,
                                         std::int32_t port, TallyAnswerConsumer& consumer,
                                         const ExchangeLimits& limits) {
    TallyRequestBody request;
    try {
        request = EncodeTallyRequest(envelopeUtf8);
    } catch (const std::exception& e) {
        return OwnPartFailed(e.what(), address, port);
    }
    return PostToTallyStreaming(request, address, port, consumer, limits);
}

TallyExchangeResult PostToTallyStreaming(const TallyRequestBody& request,
                                         std::string_view address, std::int32_t port,
                                         TallyAnswerConsumer& consumer,
                                         const ExchangeLimits& limits) {
    Exchange ex(consumer, limits);
    TallyExchangeResult result;
    try {
        result = Perform(ex, request, address, port);
    } catch (const std::exception& e) {
        result = OwnPartFailed(e.what(), address, port);
    }
    if (ex.consumerError) std::rethrow_exception(ex.consumerError);
    if (result.code == TALLY_UNREACHABLE) {
        result.cause.address = address.substr(0, address.find('\0'));
        result.cause.port = port;
    }
    result.bytesReceived = ex.bytesReceived;
    if (ex.decoder) {
        result.charactersAsReferences = ex.decoder->CharactersAsReferences();
        result.charactersAsQuestionMarks = ex.decoder->CharactersAsQuestionMarks();
    }
    return result;
}

namespace {
class CollectingConsumer : public TallyAnswerConsumer {
public:
    CollectingConsumer(std::string& into, const TallyProgress& progress)
        : into_(into), progress_(progress) {}
    void OnText(std::string_view text) override { into_.append(text); }
    void OnProgress(std::uint64_t bytesReceived) override {
        if (progress_) progress_(bytesReceived);
    }

private:
    std::string& into_;
    const TallyProgress& progress_;
};
}  // namespace

std::int32_t PostToTally(std::string_view envelopeUtf8, std::string_view address,
                         std::int32_t port, const TallyProgress& progress,
                         const ExchangeLimits& limits, ExchangeFailure* failure) {
    TallyResponse.clear();
    std::string answer;
    CollectingConsumer consumer(answer, progress);
    try {
        TallyExchangeResult r = PostToTallyStreaming(envelopeUtf8, address, port, consumer, limits);
        if (r.code == TALLY_UNREACHABLE) {
            if (failure) *failure = std::move(r.cause);
            return TALLY_UNREACHABLE;
        }
        TallyResponse = std::move(answer);
        return r.code;
    } catch (const TransferStopped&) {
        throw;  // the caller gave up on the exchange; TallyResponse stays empty
    } catch (...) {
        // An answer too big to hold is a failure of the exchange like any other.
        if (failure) {
            *failure = ExchangeFailure{};
            failure->kind = ExchangeFailureKind::Other;
            failure->address = address.substr(0, address.find('\0'));
            failure->port = port;
            failure->text = "the answer is too big to hold in memory";
        }
        return TALLY_UNREACHABLE;
    }
}

}  // namespace korvane
