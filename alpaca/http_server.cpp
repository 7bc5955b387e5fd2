/*
 * Serves HTTP/1.1 with one thread per client. Run drives the acceptor on the main io_context; each
 * accepted socket gets a Connection with its own io_context and thread. On that thread a Session
 * reads, answers and writes requests, turning each asynchronous Beast call into a blocking one
 * through RunOne. State keeps the live connections in a list under a mutex, joins ended ones when
 * the next client arrives, and on SIGINT, SIGTERM or destruction closes the acceptor and stops and
 * joins every connection. Bind must precede Run.
 */
#include "alpaca/http_server.h"

// Boost 1.74's Asio uses std::exchange without including <utility> under C++20.
#include <utility>

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace vexa::alpaca {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// One client's connection: its own I/O context, run by its own thread.
struct Connection {
    asio::io_context io;
    tcp::socket socket{io};
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
};

// Starts one asynchronous operation on the connection's context and runs it to its end; empty
// when the server stopped the context first.
template <class Operation>
std::optional<error_code> RunOne(Connection& c, Operation start) {
    // restart() is needed because the previous run() left the context stopped. run() returns once
    // the started operation and its handlers have finished, or when the posted stop from StopAll
    // runs. stopping is checked again afterwards, because a stopped run may leave result unset.
    if (c.stopping) return std::nullopt;
    std::optional<error_code> result;
    start([&result](error_code ec, std::size_t) { result = ec; });
    c.io.restart();
    c.io.run();
    if (c.stopping) return std::nullopt;
    return result;
}

class Session {
public:
    // The accepted socket moves into the Beast stream, which then owns it for the life of the
    // session.
    Session(Connection& c, const HttpHandler& handler, const HttpLimits& limits)
        : c_(c), handler_(handler), limits_(limits), stream_(std::move(c.socket)) {}

    void Serve() {
        for (;;) {
            // A new parser for each request, because a parser serves one message; buffer_ is kept
            // across iterations, so bytes read beyond one request start the next.
            http::request_parser<http::string_body> parser;
            parser.body_limit(limits_.max_body_bytes);
            parser.header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
            if (!ReadRequest(parser)) return;
            const http::request<http::string_body> request = parser.release();
            // A write failure, or a client that did not ask to keep the connection alive, ends the
            // loop and closes the socket.
            if (!Write(Answer(request), request.version(), request.keep_alive()) || !request.keep_alive()) break;
        }
        Close();
    }

private:
    // False when the connection ends, after answering a request that cannot be read.
    bool ReadRequest(http::request_parser<http::string_body>& parser) {
        // One deadline covers the header, the optional 100 Continue and the body, so a client that
        // trickles its request is cut off after idle_seconds in total.
        stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
        auto read = RunOne(c_, [&](auto done) { http::async_read_header(stream_, buffer_, parser, done); });
        // A client that sends its body only after "100 Continue" gets it at once.
        if (read && !*read && beast::iequals(parser.get()[http::field::expect], "100-continue") && !parser.is_done()) {
            http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
            read = RunOne(c_, [&](auto done) { http::async_write(stream_, go_on, done); });
        }
        // A request without a body is already complete after its header, so it skips this second
        // read.
        if (read && !*read && !parser.is_done()) {
            read = RunOne(c_, [&](auto done) { http::async_read(stream_, buffer_, parser, done); });
        }
        if (!read) return false;
        const error_code ec = *read;
        if (!ec) return true;
        // Limit errors answer 413. Other parse errors of Beast's HTTP category answer 400.
        // end_of_stream (the client closed between requests), partial_message, timeouts and socket
        // errors close without an answer.
        if (ec == http::error::body_limit || ec == http::error::header_limit) {
            Refuse(413, "Requête trop grande");
        } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                   ec != http::error::end_of_stream && ec != http::error::partial_message) {
            Refuse(400, "Requête HTTP illisible");
        } else {
            Close();
        }
        return false;
    }

    HttpReply Answer(const http::request<http::string_body>& request) const {
        // The target is split at the first '?'. For example
        // "/api/v1/telescope/0/tracking?ClientID=3" yields the path "/api/v1/telescope/0/tracking"
        // and the raw query "ClientID=3". Only the path is decoded, and '+' in it stays a '+'.
        const std::string_view target(request.target().data(), request.target().size());
        const auto question = target.find('?');
        HttpRequest plain;
        plain.method = std::string(request.method_string());
        plain.path = UrlDecoded(target.substr(0, question), false);
        if (question != std::string_view::npos) plain.query = std::string(target.substr(question + 1));
        plain.body = request.body();
        try {
            // A handler that throws still produces a reply, as a 500 carrying the exception's
            // text.
            return handler_(plain);
        } catch (const std::exception& e) {
            return {500, "text/plain; charset=utf-8", std::string("Erreur interne du serveur : ") + e.what(), ""};
        }
    }

    bool Write(HttpReply reply, unsigned version, bool keep_alive) {
        // The response uses the request's HTTP version. prepare_payload sets Content-Length from
        // the body, which keep-alive clients need in order to find the end of the reply.
        http::response<http::string_body> response{static_cast<http::status>(reply.status), version};
        response.set(http::field::server, "vexa-alpaca");
        response.set(http::field::content_type, reply.content_type);
        if (!reply.location.empty()) response.set(http::field::location, reply.location);
        response.body() = std::move(reply.body);
        response.keep_alive(keep_alive);
        response.prepare_payload();
        stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
        const auto written = RunOne(c_, [&](auto done) { http::async_write(stream_, response, done); });
        return written && !*written;
    }

    // Answers a request that is not read whole, then reads what the client still sends for a
    // moment: closing on unread data would reset the connection before the client reads the answer.
    void Refuse(int status, const std::string& text) {
        // Refusals always answer as HTTP/1.1 without keep-alive, because the request's own version
        // may not have been parsed.
        if (!Write({status, "text/plain; charset=utf-8", text, ""}, 11, false)) return Close();
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(1));
        std::size_t drained = 0;
        char scrap[4096];
        // The 1-second deadline is set once, so draining stops after 1 MiB, at end of stream, on
        // any error or when that second runs out.
        while (drained < 1024 * 1024) {
            std::size_t got = 0;
            const auto read = RunOne(c_, [&](auto done) {
                stream_.async_read_some(asio::buffer(scrap), [&got, done](error_code ec, std::size_t n) mutable {
                    got = n;
                    done(ec, n);
                });
            });
            if (!read || *read) break;
            drained += got;
        }
        Close();
    }

    void Close() {
        error_code ignored;
        // Errors are ignored because the peer may already have closed or reset the socket.
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    Connection& c_;
    // References into State. They stay valid because StopAll, called from the server's destructor,
    // joins every session thread before State is destroyed.
    const HttpHandler& handler_;
    const HttpLimits& limits_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

}  // namespace

// Example: "a+b%20c%2" with plus_as_space gives "a b c%2"; without it, "a+b c%2".
std::string UrlDecoded(std::string_view text, bool plus_as_space) {
    const auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // The bound i + 2 < size ensures both hex digits exist; a '%' in the last two positions is
        // copied as it stands.
        if (ch == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else if (ch == '+' && plus_as_space) {
            out.push_back(' ');
        } else {
            out.push_back(ch);  // a '%' not followed by two hexadecimal digits stays as sent
        }
    }
    return out;
}

struct HttpServer::State {
    HttpHandler handler;
    HttpLimits limits;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::mutex mutex;
    std::list<std::unique_ptr<Connection>> connections;  // under mutex

    // The Connection is moved into the handler so that the socket being accepted stays alive until
    // the handler runs. After a cancellation or a closed acceptor, no new accept is started, which
    // lets io.run() in Run return.
    void Accept() {
        auto connection = std::make_unique<Connection>();
        tcp::socket& socket = connection->socket;
        acceptor.async_accept(socket, [this, c = std::move(connection)](error_code ec) mutable {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) Start(std::move(c));
            // Any other accept error still re-arms, so one failed accept does not stop the server.
            Accept();
        });
    }

    void Start(std::unique_ptr<Connection> c) {
        const std::lock_guard lock(mutex);
        // Reaping first means that ended sessions do not count against max_connections.
        Reap();
        if (connections.size() >= static_cast<std::size_t>(limits.max_connections)) {
            error_code ignored;
            c->socket.close(ignored);  // too many clients at once: this one may try again
            return;
        }
        Connection& started = *c;
        connections.push_back(std::move(c));
        // The thread holds a reference to the Connection object, which stays at the same address
        // inside its unique_ptr for as long as it remains in the list. finished is set only after
        // Serve returns, so Reap's join does not block.
        started.thread = std::thread([this, &started] {
            Session(started, handler, limits).Serve();
            started.finished = true;
        });
    }

    // Joins the threads of the connections that ended (under mutex).
    void Reap() {
        // The caller must hold mutex. Reaping runs only from Start, so ended threads wait for the
        // next client, or for StopAll, to be joined.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((*it)->finished) {
                (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Calling it a second time (a signal, then the destructor) finds the acceptor already closed
    // and the list empty.
    void StopAll() {
        error_code ignored;
        acceptor.close(ignored);
        std::list<std::unique_ptr<Connection>> ending;
        {
            const std::lock_guard lock(mutex);
            for (auto& c : connections) {
                c->stopping = true;
                // The stop is posted rather than called directly, so a restart() in RunOne cannot
                // clear it; it runs inside the session's next run(). stopping, set first, makes
                // RunOne refuse to start any further operation.
                asio::post(c->io, [&io = c->io] { io.stop(); });
            }
            // The connections are swapped out under the lock and joined after it is released;
            // connections that finished but were never reaped are joined here too.
            ending.swap(connections);
        }
        // A request waiting on the mount ends first: its answer goes nowhere.
        for (auto& c : ending) c->thread.join();
    }
};

HttpServer::HttpServer(HttpHandler handler, HttpLimits limits) : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    state_->limits = limits;
}

HttpServer::~HttpServer() { state_->StopAll(); }

// With port 0 the system chooses the port; the return value reports the one actually bound, read
// back from the acceptor.
int HttpServer::Bind(const std::string& address, int port) {
    error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) throw std::runtime_error("Adresse d'écoute invalide : " + address);
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    tcp::acceptor& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // Linux keeps a closed server's port a while; Windows would let another program take it.
#ifndef _WIN32
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("Impossible d'écouter sur " + address + ":" + std::to_string(port) + " : " + ec.message());
    return acceptor.local_endpoint().port();
}

void HttpServer::Run() {
    // The signal wait shares the acceptor's context. After StopAll closes the acceptor no work
    // remains, so run() returns and Run ends.
    asio::signal_set signals(state_->io, SIGINT, SIGTERM);
    signals.async_wait([this](error_code ec, int) {
        if (!ec) state_->StopAll();
    });
    state_->Accept();
    state_->io.run();
}

}  // namespace vexa::alpaca
