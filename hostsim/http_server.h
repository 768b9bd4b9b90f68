#pragma once
// A small HTTP/1.1 server on the GLib main loop: one request per connection, answered
// and closed. The reply can be delayed, written in pieces, or withheld, for the fault modes.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostsim/glib_handles.h"

namespace tavrin::hostsim {

struct HttpRequest {
    std::string peer;         // "a.b.c.d:port" of the client
    std::string local;        // "a.b.c.d:port" the client reached
    std::string requestLine;  // as read, without CR LF
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values trimmed

    // Values of every header with this name (case-insensitive), in order.
    std::vector<std::string> Values(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;  // besides length and close
    std::string body;
    int delayMs = 0;      // wait before the first byte
    bool split = false;   // write the body in several pieces with short pauses
    bool silent = false;  // never answer; the connection stays until the client leaves
    bool reset = false;   // answer the request by resetting the connection
    int trickleMs = 0;    // write the reply a few bytes at a time, this far apart
    // No length and no close: after the reply the connection stays (bounded) until the
    // client leaves.
    bool holdOpen = false;
    // Runs once the client has read the reply and closed (or a bounded wait ran out).
    std::function<void()> afterClose;
};

class HttpServer {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on address:port (0: any free port). Returns the bound port, or -1 and error.
    int Listen(const std::string& address, int port, std::string& error);
    // Stops listening on that address; connections already accepted run to their end.
    void StopListening(const std::string& address);
    void StopAll();

  private:
    struct Listener;
    struct Connection;

    static gboolean OnAcceptReady(gint fd, GIOCondition condition, gpointer data);
    static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data);
    static gboolean OnWritable(gint fd, GIOCondition condition, gpointer data);
    static gboolean OnTimer(gpointer data);

    void Accept(Listener& listener);
    void Read(Connection& c);
    void StartReply(Connection& c);
    void WriteMore(Connection& c);
    void Close(Connection& c);

    Handler handler_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    int nextId_ = 1;
};

}  // namespace tavrin::hostsim
