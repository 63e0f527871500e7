/*
 * Serves one HTTP connection at a time: Serve accepts each client and hands it to Impl::Handle,
 * which reads the request, asks the AnswerChooser for an Answer, waits first if the Slow fault is
 * set, writes the status line and headers, then sends the body through a BodyWriter. Fixed and
 * replayed bodies go out with a Content-Length; generated ones (exports, masters, Day Book,
 * head-office books) are sent chunked through StreamChunked, each piece encoded to the answer's
 * charset. The reset and stall faults reach Handle as Sent::Cut and are finished by resetting the
 * connection or holding it open. Listen must run before Serve, because Serve accepts on the
 * listener that Listen stores; when the accept loop ends, the head office's books are flushed.
 */
#include "standin_server.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

#include "answer_choice.h"
#include "books_file.h"
#include "day_book_answer.h"
#include "export_answer.h"
#include "http_io.h"
#include "text_encoding.h"

namespace korvane::standin {
namespace {

using http::BodyWriter;
using http::Fd;
using http::Sent;

// The most UTF-8 bytes asked of a stream for one chunk; StreamChunked sizes its buffers from it,
// the wire buffer at about twice that, leaving room for UTF-16 output.
constexpr std::size_t kPieceBytes = 256 * 1024;
// The reset and stall faults cut the answer after this many body bytes.
constexpr std::size_t kCutBytes = 8 * 1024;

// Sends a text stream as chunks, each piece encoded for the wire. With a cut pending when the
// stream ends (an answer shorter than the cut point), the last chunk is held back, so that the
// fault still breaks the answer off.
template <class TextStream>
Sent StreamChunked(BodyWriter& body, TextStream& stream, AnswerCharset charset) {
    std::string utf8;
    std::string wire;
    utf8.reserve(kPieceBytes + 16 * 1024);
    wire.reserve(2 * kPieceBytes + 32 * 1024);
    for (;;) {
        utf8.clear();
        // Next fills utf8 with at most kPieceBytes and returns false once the stream has nothing
        // more, which ends the loop.
        if (!stream.Next(utf8, kPieceBytes)) break;
        wire.clear();
        AppendEncoded(utf8, charset, wire);
        char frame[24];
        // The chunk-size line is the wire size in hex: a piece of 262144 encoded bytes gives
        // "40000\r\n".
        const int len = std::snprintf(frame, sizeof frame, "%zx\r\n", wire.size());
        if (Sent s = body.Put({frame, static_cast<std::size_t>(len)}, true); s != Sent::Ok) {
            return s;
        }
        // The CRLF that closes the chunk is appended to the data, so that both go out in a single
        // Put.
        wire += "\r\n";
        if (Sent s = body.Put(wire); s != Sent::Ok) return s;
    }
    if (body.cutting()) return Sent::Cut;
    // A zero-length chunk with no trailers ends a chunked body.
    return body.Put("0\r\n\r\n");
}

}  // namespace

// Members are initialised in declaration order, and the chooser takes opt, company and the head
// office's books, so those three must stay declared above it.
struct StandinServer::Impl {
    ServerOptions opt;
    Company company;
    std::unique_ptr<BooksFile> head_office;  // null: a branch
    AnswerChooser chooser;
    Fd listener;
    int port = 0;

    Impl(ServerOptions o, std::unique_ptr<BooksFile> books)
        : opt(std::move(o)),
          company(opt.company),
          head_office(std::move(books)),
          chooser(opt, company, head_office.get()) {}

    // Picks how the body is produced from the answer's source. Books and BooksMasters dereference
    // head_office, which is null on a branch.
    Sent SendBody(const Answer& a, BodyWriter& body, int replay, std::size_t replay_size) {
        switch (a.source) {
            case Answer::Body::Fixed:
                return body.Put(a.body);
            case Answer::Body::Replay:
                return body.PutFile(replay, replay_size);
            case Answer::Body::TallyToTally: {
                ExportStream stream(company, a.period, a.flaws);
                return StreamChunked(body, stream, a.charset);
            }
            case Answer::Body::Masters: {
                ExportStream stream = MastersAnswer(company, a.flaws);
                return StreamChunked(body, stream, a.charset);
            }
            case Answer::Body::DayBook: {
                DayBookStream stream(company, a.vouchers, a.flaws);
                return StreamChunked(body, stream, a.charset);
            }
            case Answer::Body::Books: {
                BooksStream stream(head_office->books(), a.period);
                return StreamChunked(body, stream, a.charset);
            }
            case Answer::Body::BooksMasters: {
                BooksStream stream = BooksStream::Masters(head_office->books());
                return StreamChunked(body, stream, a.charset);
            }
        }
        // Reached only when the source holds a value outside the enumerators; it is reported as a
        // client that left.
        return Sent::Gone;
    }

    void Handle(Fd client, const std::string& peer) {
        const auto t0 = http::Clock::now();
        http::Request req;
        const http::ReadResult rr = http::ReadRequest(client.get(), req);
        // Stop ends the connection with no answer and no log line.
        if (rr == http::ReadResult::Stop) return;
        // Every other read failure is logged, but only a malformed or oversized request gets a 400
        // first.
        if (rr != http::ReadResult::Ok) {
            if (rr == http::ReadResult::Bad || rr == http::ReadResult::TooLarge) {
                http::SendAll(client.get(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                            "Connection: close\r\n\r\n");
            }
            std::fprintf(stderr, "tally-standin: %s: %s\n", peer.c_str(),
                         http::ReadResultText(rr));
            return;
        }
        const Answer a = chooser.Choose(req);
        // The Slow fault delays every answer by delay_s after it is chosen; when SleepFor returns
        // false the connection is dropped without an answer.
        if (opt.fault == Fault::Slow && !http::SleepFor(opt.delay_s)) return;

        Fd replay;
        std::size_t replay_size = 0;
        if (a.source == Answer::Body::Replay) {
            // The replay file is opened again for each request, and fstat gives the byte count
            // that becomes its Content-Length.
            replay = Fd(open(opt.replay_file.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat st {};
            if (replay.get() < 0 || fstat(replay.get(), &st) != 0) {
                std::fprintf(stderr, "tally-standin: cannot read %s: %s\n", opt.replay_file.c_str(),
                             std::strerror(errno));
                // When the file cannot be opened or examined, the client is closed without any
                // answer.
                return;
            }
            replay_size = static_cast<std::size_t>(st.st_size);
        }

        // Generated bodies have no length known in advance, so only Fixed and Replay get a
        // Content-Length.
        const bool chunked = a.source != Answer::Body::Fixed && a.source != Answer::Body::Replay;
        std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " +
                           http::StatusText(a.status) + "\r\nContent-Type: " + a.content_type +
                           "\r\n";
        if (chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            const std::size_t length =
                a.source == Answer::Body::Replay ? replay_size : a.body.size();
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";

        // When the answer is to be broken off before it starts, no header is sent and sent starts
        // as Cut, so the fault handling below runs before any byte of the answer.
        const bool answer = a.instead == Answer::Break::None;
        Sent sent = answer ? http::SendAll(client.get(), head, !a.head_only) : Sent::Cut;
        // A replayed file shorter than the cut point is still cut, half-way.
        const std::size_t cut_at = a.source == Answer::Body::Replay
                                       ? std::min(kCutBytes, replay_size / 2)
                                       : kCutBytes;
        // The rate goes from MB/s to bytes per second; 0 stays 0. The cut point is given only for
        // a cut answer: a 10000-byte replay is cut at min(8192, 5000) = 5000 bytes.
        BodyWriter body(client.get(), opt.rate_mb_per_s * 1e6,
                        a.cut ? std::optional<std::size_t>(cut_at) : std::nullopt);
        // The body is sent only when the whole header went out and the request wants more than the
        // head.
        if (sent == Sent::Ok && answer && !a.head_only) {
            sent = SendBody(a, body, replay.get(), replay_size);
        }
        std::string outcome;
        // Cut means a fault fired: the Reset fault resets the connection, and any other fault
        // holds it open until the client leaves.
        if (sent == Sent::Cut) {
            if (opt.fault == Fault::Reset) {
                http::ResetOnClose(client.get());
                outcome = answer ? ", connection reset (fault)"
                                 : ", connection reset before the answer (fault)";
            } else {
                std::fprintf(stderr, "tally-standin: %s: stalling after %zu bytes (fault)\n",
                             peer.c_str(), body.sent());
                http::HoldUntilClosed(client.get());
                outcome = ", stalled until the client left (fault)";
            }
        } else if (sent == Sent::Gone) {
            outcome = ", client gone";
        } else if (sent == Sent::Stop) {
            outcome = ", stopped";
        }
        // Measured from before the request was read, so the time includes any Slow delay.
        const double secs = std::chrono::duration<double>(http::Clock::now() - t0).count();
        std::fprintf(stderr, "tally-standin: %s %s %s %zu B %s -> %s -> %d, %zu B in %.3f s%s\n",
                     peer.c_str(), req.method.c_str(), req.target.c_str(), req.body.size(),
                     a.charset == AnswerCharset::Utf16Le ? "utf-16" : "8-bit", a.what.c_str(),
                     a.status, body.sent(), secs, outcome.c_str());
    }
};

StandinServer::StandinServer(ServerOptions options, std::unique_ptr<BooksFile> books)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(books))) {}

StandinServer::~StandinServer() = default;

// Stores the listening socket and the port actually bound, which with port 0 is the one the system
// picked.
int StandinServer::Listen() {
    http::Listener l = http::Listen(impl_->opt.bind, impl_->opt.port);
    impl_->listener = std::move(l.fd);
    impl_->port = l.port;
    return l.port;
}

std::string StandinServer::Url() const {
    const std::string& host = impl_->opt.bind;
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port);
}

int StandinServer::Serve() {
    Fd client;
    std::string peer;
    // Accepts until Accept returns false; a failed accept leaves a negative descriptor and is
    // skipped.
    while (http::Accept(impl_->listener.get(), client, peer)) {
        if (client.get() < 0) continue;
        // One request that goes wrong (out of memory, say) must not take the server down.
        try {
            impl_->Handle(std::move(client), peer);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tally-standin: %s: request dropped: %s\n", peer.c_str(),
                         e.what());
        }
    }
    std::fprintf(stderr, "tally-standin: stopped\n");
    // Only the head office has books to write; a branch just returns 0.
    if (BooksFile* books = impl_->head_office.get()) {
        try {
            books->Flush();
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "tally-standin: %s\n", e.what());
            // When Flush throws, the summary of the books is not printed and the exit code is 3.
            return 3;
        }
        std::fprintf(stderr, "tally-standin: books in %s: %zu masters, %zu vouchers\n",
                     books->path().c_str(), books->books().master_count(),
                     books->books().voucher_count());
    }
    return 0;
}

}  // namespace korvane::standin
