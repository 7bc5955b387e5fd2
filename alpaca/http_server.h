// The server's HTTP layer, on Boost.Beast: requests and replies as plain values (the routes know
// nothing of the library), each connection served on a thread of its own so that a request
// waiting on the mount's line never holds up another client's.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexa::alpaca {

struct HttpRequest {
    std::string method;  // "GET", "PUT", "POST"...
    std::string path;    // decoded, without the query
    std::string query;   // as sent, after the '?'
    std::string body;
};

struct HttpReply {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    std::string location;  // the Location of a redirection
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

struct HttpLimits {
    size_t max_body_bytes = 16 * 1024;
    size_t max_header_bytes = 8 * 1024;
    int idle_seconds = 10;  // a connection silent this long is closed
    int max_connections = 64;
};

// The text of a URL's path or of a form ("name=value&..."), its %XX escapes decoded, and '+'
// read as a space in a form; a '%' without two hexadecimal digits stays as it is.
std::string UrlDecoded(std::string_view text, bool plus_as_space);

class HttpServer {
public:
    HttpServer(HttpHandler handler, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds `address`:`port` (0: a free port) and returns the port; raises std::runtime_error
    // (French) when the address is not valid or the port is taken.
    int Bind(const std::string& address, int port);
    // Serves until SIGINT or SIGTERM (Ctrl+C in a console), then closes every connection.
    void Run();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vexa::alpaca
