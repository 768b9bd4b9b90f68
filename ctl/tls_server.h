#pragma once
// TLS for `serve`'s HTTP server (OpenSSL): the server's certificate and key, and one stream
// per connection over its non-blocking socket. A stream never blocks: a call that must wait
// for the socket says which way (WaitFor), for the server's poll(); the handshake happens
// inside the first Read, so the server's deadline for a request head covers it.

#include <sys/types.h>

#include <memory>
#include <string>

#include "ctl/web_config.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tavrin::ctl {

class TlsServer {
  public:
    // The certificate chain and key of config (tls() true); nothing, with error set, when
    // they cannot be read or do not match.
    static std::unique_ptr<TlsServer> Load(const WebConfig& config, std::string& error);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    SSL_CTX* context() const { return ctx_; }

  private:
    explicit TlsServer(SSL_CTX* ctx) : ctx_(ctx) {}
    SSL_CTX* ctx_;
};

class TlsStream {
  public:
    TlsStream(const TlsServer& server, int fd);  // fd stays the caller's
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // As recv and send on a non-blocking socket: bytes moved, 0 when the peer closed (Read),
    // -1 with errno EAGAIN when it must wait (WaitFor says for what), -1 with errno
    // ECONNRESET on any TLS failure.
    ssize_t Read(char* buf, std::size_t size);
    ssize_t Write(const char* data, std::size_t size);
    // Sends the close_notify alert, without waiting for the peer's.
    void Shutdown();
    // POLLIN or POLLOUT when the last call must wait for that, else 0.
    short WaitFor() const { return waitFor_; }

  private:
    ssize_t Outcome(int result);
    SSL* ssl_;
    short waitFor_ = 0;
};

}  // namespace tavrin::ctl
