#include "hostsim/http_server.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "hostsim/socket_address.h"

namespace tavrin::hostsim {
namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr int kSplitPauseMs = 40;
constexpr int kSplitPieces = 4;
constexpr int kLingerMs = 3000;  // after our reply, how long we wait for the client to close
constexpr int kHoldMs = 60000;   // how long a held-open connection stays at most
constexpr std::size_t kTrickleBytes = 4;

std::string EndpointText(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

HttpRequest ParseHead(std::string_view head) {
    HttpRequest r;
    std::size_t start = 0;
    bool first = true;
    while (start <= head.size()) {
        std::size_t eol = head.find("\r\n", start);
        if (eol == std::string_view::npos) eol = head.size();
        const std::string_view line = head.substr(start, eol - start);
        start = eol + 2;
        if (first) {
            first = false;
            r.requestLine = std::string(line);
            const std::size_t s1 = line.find(' ');
            const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
            if (s1 != std::string_view::npos) {
                r.method = std::string(line.substr(0, s1));
                r.target = std::string(line.substr(
                    s1 + 1, s2 == std::string_view::npos ? std::string_view::npos : s2 - s1 - 1));
                if (s2 != std::string_view::npos) r.version = std::string(line.substr(s2 + 1));
            }
            continue;
        }
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            r.headers.emplace_back(std::string(line), "");
        else
            r.headers.emplace_back(std::string(line.substr(0, colon)),
                                   Trim(line.substr(colon + 1)));
    }
    return r;
}

std::string HeadText(const HttpResponse& resp) {
    std::string head = "HTTP/1.1 " + std::to_string(resp.status) + " " + resp.reason + "\r\n";
    for (const auto& [name, value] : resp.headers) head += name + ": " + value + "\r\n";
    if (resp.holdOpen) return head + "\r\n";
    head += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

}  // namespace

std::vector<std::string> HttpRequest::Values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0)
            found.push_back(value);
    return found;
}

struct HttpServer::Listener {
    HttpServer* server = nullptr;
    std::string address;
    int fd = -1;
    SourceId watch;
    ~Listener() {
        watch.Reset();
        if (fd >= 0) ::close(fd);
    }
};

struct HttpServer::Connection {
    HttpServer* server = nullptr;
    int id = 0;
    int fd = -1;
    std::string peer, local;
    std::string in;
    bool requestDone = false;
    bool lingering = false;
    HttpResponse response;
    std::vector<std::string> pieces;
    std::size_t piece = 0, offset = 0;
    SourceId readWatch, writeWatch, timer;
    ~Connection() {
        readWatch.Reset();
        writeWatch.Reset();
        timer.Reset();
        if (fd >= 0) ::close(fd);
    }
};

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {}

HttpServer::~HttpServer() {
    connections_.clear();
    listeners_.clear();
}

int HttpServer::Listen(const std::string& address, int port, std::string& error) {
    const std::optional<sockaddr_in> where = SocketAddress(address, port, error);
    if (!where) return -1;
    sockaddr_in a = *where;
    auto listener = std::make_unique<Listener>();
    listener->server = this;
    listener->address = address;
    listener->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener->fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener->fd, 128) != 0) {
        error = "HTTP " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(listener->fd, reinterpret_cast<sockaddr*>(&a), &len);
    listener->watch.Reset(
        g_unix_fd_add(listener->fd, G_IO_IN, &HttpServer::OnAcceptReady, listener.get()));
    listeners_.push_back(std::move(listener));
    return ntohs(a.sin_port);
}

void HttpServer::StopListening(const std::string& address) {
    std::erase_if(listeners_, [&](const auto& l) { return l->address == address; });
}

void HttpServer::StopAll() {
    listeners_.clear();
    connections_.clear();
}

gboolean HttpServer::OnAcceptReady(gint, GIOCondition, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    listener->server->Accept(*listener);
    return G_SOURCE_CONTINUE;
}

void HttpServer::Accept(Listener& listener) {
    for (int round = 0; round < 64; ++round) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &len,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto c = std::make_unique<Connection>();
        c->server = this;
        c->id = nextId_++;
        c->fd = fd;
        c->peer = EndpointText(peer);
        sockaddr_in local{};
        len = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
        c->local = EndpointText(local);
        c->readWatch.Reset(g_unix_fd_add(fd,
                                         static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                         &HttpServer::OnReadable, c.get()));
        connections_[c->id] = std::move(c);
    }
}

gboolean HttpServer::OnReadable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->server->Read(*c);  // may delete c
    return G_SOURCE_CONTINUE;
}

void HttpServer::Read(Connection& c) {
    char buffer[4096];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n == 0 && c.requestDone && !c.lingering && !c.response.silent) {
        // The client has sent all it will send (a half-close); the reply still goes out.
        c.readWatch.Reset();
        return;
    }
    if (n <= 0) {
        // The client left: after our reply that is the normal end; before it, give up.
        Close(c);
        return;
    }
    if (c.requestDone) return;  // bytes after the request (or while lingering) are dropped
    c.in.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (c.in.size() > kMaxHead) {
            c.requestDone = true;
            c.response = HttpResponse{};
            c.response.status = 431;
            c.response.reason = "Request Header Fields Too Large";
            c.response.body = "Request Header Fields Too Large\r\n";
            StartReply(c);
        }
        return;
    }
    c.requestDone = true;
    HttpRequest request = ParseHead(std::string_view(c.in).substr(0, end));
    request.peer = c.peer;
    request.local = c.local;
    c.response = handler_(request);
    if (c.response.silent) return;  // keep reading until the client gives up
    if (c.response.reset) {
        const linger abort{1, 0};  // close sends a reset instead of an orderly end
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close(c);
        return;
    }
    if (c.response.delayMs > 0) {
        c.timer.Reset(
            g_timeout_add(static_cast<guint>(c.response.delayMs), &HttpServer::OnTimer, &c));
        return;
    }
    StartReply(c);
}

gboolean HttpServer::OnTimer(gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->timer.Forget();
    HttpServer* server = c->server;
    if (c->lingering)
        server->Close(*c);
    else if (c->pieces.empty())
        server->StartReply(*c);
    else
        server->WriteMore(*c);
    return G_SOURCE_REMOVE;
}

void HttpServer::StartReply(Connection& c) {
    const std::string head = HeadText(c.response);
    const std::string& body = c.response.body;
    if (c.response.trickleMs > 0) {
        const std::string all = head + body;
        for (std::size_t at = 0; at < all.size(); at += kTrickleBytes)
            c.pieces.push_back(all.substr(at, kTrickleBytes));
    } else if (c.response.split && !body.empty()) {
        c.pieces.push_back(head);
        const std::size_t count = std::min<std::size_t>(kSplitPieces, body.size());
        const std::size_t step = (body.size() + count - 1) / count;
        for (std::size_t at = 0; at < body.size(); at += step)
            c.pieces.push_back(body.substr(at, step));
    } else {
        c.pieces.push_back(head + body);
    }
    c.piece = 0;
    c.offset = 0;
    WriteMore(c);
}

gboolean HttpServer::OnWritable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Connection*>(data);
    c->writeWatch.Forget();
    c->server->WriteMore(*c);
    return G_SOURCE_REMOVE;
}

void HttpServer::WriteMore(Connection& c) {
    while (c.piece < c.pieces.size()) {
        const std::string& p = c.pieces[c.piece];
        while (c.offset < p.size()) {
            const ssize_t n = ::send(c.fd, p.data() + c.offset, p.size() - c.offset, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                c.writeWatch.Reset(g_unix_fd_add(c.fd, G_IO_OUT, &HttpServer::OnWritable, &c));
                return;
            }
            if (n < 0) {
                Close(c);
                return;
            }
            c.offset += static_cast<std::size_t>(n);
        }
        ++c.piece;
        c.offset = 0;
        if (c.piece < c.pieces.size() && (c.response.split || c.response.trickleMs > 0)) {
            const int pause = c.response.trickleMs > 0 ? c.response.trickleMs : kSplitPauseMs;
            c.timer.Reset(g_timeout_add(static_cast<guint>(pause), &HttpServer::OnTimer, &c));
            return;
        }
    }
    if (c.response.holdOpen) {
        c.lingering = true;  // the client's close (or the bound) ends it
        c.timer.Reset(g_timeout_add(kHoldMs, &HttpServer::OnTimer, &c));
        return;
    }
    // All written: half-close and wait (bounded) for the client to close, so that closing
    // with unread bytes never turns into a reset that could cut our reply.
    ::shutdown(c.fd, SHUT_WR);
    c.lingering = true;
    c.timer.Reset(g_timeout_add(kLingerMs, &HttpServer::OnTimer, &c));
}

void HttpServer::Close(Connection& c) {
    std::function<void()> after = std::move(c.response.afterClose);
    connections_.erase(c.id);  // c is gone now
    if (after) after();
}

}  // namespace tavrin::hostsim
