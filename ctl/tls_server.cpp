/*
 * Runs the server side of TLS over non-blocking sockets with OpenSSL. TlsServer::Load() builds one
 * context from the configured certificate and key, and each TlsStream makes its own SSL object
 * from it. Read() and Write() pass their results through Outcome(), which turns OpenSSL's states
 * into recv-like return values, errno and the poll direction in waitFor_. Writes reach the socket
 * through a custom BIO.
 */
#include "ctl/tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace tavrin::ctl {
namespace {

// Takes the earliest queued error and drops the rest, so a later call on this thread does not
// report a stale one.
std::string LastError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return "unknown TLS error";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

// A socket BIO that sends with MSG_NOSIGNAL: a client that goes while its answer is sent
// must not end the exporter with SIGPIPE (OpenSSL's own socket BIO uses write()).
int NoSignalWrite(BIO* bio, const char* data, int size) {
    const ssize_t n = ::send(BIO_get_fd(bio, nullptr), data, static_cast<std::size_t>(size),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    // OpenSSL reads the retry flag to tell a full socket from a broken one. Without it, EAGAIN
    // would end the connection instead of giving WANT_WRITE.
    BIO_clear_retry_flags(bio);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

const BIO_METHOD* NoSignalSocket() {
    // Built on first use and kept for the life of the process. All but the write callback is
    // borrowed from OpenSSL's socket BIO.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET | BIO_get_new_index(), "tavrin socket");
        const BIO_METHOD* base = BIO_s_socket();
        BIO_meth_set_write(m, NoSignalWrite);
        BIO_meth_set_read(m, BIO_meth_get_read(base));
        BIO_meth_set_puts(m, BIO_meth_get_puts(base));
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
        BIO_meth_set_create(m, BIO_meth_get_create(base));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
        return m;
    }();
    return method;
}

}  // namespace

std::unique_ptr<TlsServer> TlsServer::Load(const WebConfig& config, std::string& error) {
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "no TLS context: " + LastError();
        return nullptr;
    }
    // From here the server object owns ctx, so each early return below frees it.
    std::unique_ptr<TlsServer> server(new TlsServer(ctx));
    SSL_CTX_set_min_proto_version(ctx, config.minTlsVersion);
    // No renegotiation, no session tickets kept across restarts: nothing to resume from disk.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // The answer's buffer moves as it is sent in pieces.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                              SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate_chain_file(ctx, config.certFile.c_str()) != 1) {
        error = "cannot use the certificate " + config.certFile + ": " + LastError();
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot use the key " + config.keyFile + ": " + LastError();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(ctx) != 1) {
        error = "the key " + config.keyFile + " is not the certificate's: " + LastError();
        return nullptr;
    }
    return server;
}

TlsServer::~TlsServer() { SSL_CTX_free(ctx_); }

TlsStream::TlsStream(const TlsServer& server, int fd) : ssl_(SSL_new(server.context())) {
    BIO* bio = ssl_ ? BIO_new(NoSignalSocket()) : nullptr;
    if (!bio) {
        SSL_free(ssl_);
        ssl_ = nullptr;
        return;
    }
    // BIO_NOCLOSE leaves fd open when the stream is destroyed. SSL_set_bio then hands the BIO to
    // ssl_, and SSL_free releases both.
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_accept_state(ssl_);
}

TlsStream::~TlsStream() { SSL_free(ssl_); }

ssize_t TlsStream::Outcome(int result) {
    waitFor_ = 0;
    if (result > 0) return result;
    // SSL_get_error looks at the error queue as well as the result, so the queue is emptied before
    // each SSL call and again only after this line.
    const int e = SSL_get_error(ssl_, result);
    ERR_clear_error();
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        // The direction need not match the call: a Read() in the middle of the handshake can have
        // to wait for POLLOUT.
        waitFor_ = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        errno = EAGAIN;
        return -1;
    }
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    errno = ECONNRESET;
    return -1;
}

ssize_t TlsStream::Read(char* buf, std::size_t size) {
    if (!ssl_) {
        errno = ECONNRESET;
        return -1;
    }
    ERR_clear_error();
    // SSL_read takes an int length, so a larger size is capped at 1 GiB; the caller sees a short
    // read.
    return Outcome(SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(size, 1 << 30))));
}

ssize_t TlsStream::Write(const char* data, std::size_t size) {
    if (!ssl_) {
        errno = ECONNRESET;
        return -1;
    }
    ERR_clear_error();
    return Outcome(SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 30))));
}

void TlsStream::Shutdown() {
    if (!ssl_) return;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

}  // namespace tavrin::ctl
