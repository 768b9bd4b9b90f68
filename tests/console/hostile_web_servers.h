#pragma once
// The two servers of the browser window's attack tests, both on the test's UI thread (served
// while a QTRY_ wait runs the event loop): a hostile host that serves the window's pages from
// a table and records every request that reaches it, and the "other" server, TCP and UDP on
// one address and port, that records whatever reaches it at all (a connection, a datagram)
// and answers any request with an empty 200.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

namespace tavrin::test {

class HostilePageHost : public QObject {
  public:
    // Listens on address:port; false when it cannot.
    bool listen(const QString& address, int port) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) serve(s);
        });
        return server_.listen(QHostAddress(address), static_cast<quint16>(port));
    }
    // path (no query) -> the page's content, answered 200 with the content type its name says.
    void setPage(const QString& path, const QByteArray& body) { pages_[path] = body; }
    // "METHOD /path?query body" of every request, in order.
    const QStringList& requests() const { return requests_; }
    bool saw(const QString& prefix) const {
        for (const QString& r : requests_)
            if (r.section(QLatin1Char(' '), 1, 1).startsWith(prefix)) return true;
        return false;
    }

  private:
    void serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const QByteArray head = buffer->left(headEnd);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < headEnd + 4 + length) return;
            const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
            if (requestLine.size() < 2) return socket->abort();
            const QString target = QString::fromLatin1(requestLine[1]);
            requests_ << QString::fromLatin1(requestLine[0]) + QLatin1Char(' ') + target +
                             QLatin1Char(' ') + QString::fromLatin1(buffer->mid(headEnd + 4));
            buffer->clear();
            socket->write(answer(QUrl(target)));
            socket->disconnectFromHost();
        });
    }

    QByteArray answer(const QUrl& target) const {
        const QString path = target.path();
        if (path == QLatin1String("/redir")) {
            // /redir?code=307&to=URL: the host's own redirect elsewhere.
            const QUrlQuery query(target);
            return "HTTP/1.1 " + query.queryItemValue(QStringLiteral("code")).toLatin1() +
                   " Moved\r\nLocation: " +
                   query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).toUtf8() +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        const auto page = pages_.find(path);
        const QByteArray body = page == pages_.end() ? QByteArray("ok") : *page;
        const QByteArray type = path.endsWith(QLatin1String(".js"))    ? "text/javascript"
                                : path.endsWith(QLatin1String(".htm")) ? "text/html; charset=utf-8"
                                                                       : "text/plain";
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
               "\r\nCache-Control: no-store\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    QTcpServer server_;
    QMap<QString, QByteArray> pages_;
    QStringList requests_;
};

class LoggingServer : public QObject {
  public:
    bool listen(const QString& address, int port) {
        connect(&tcp_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = tcp_.nextPendingConnection()) {
                log_ << QStringLiteral("tcp connection");
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    log_ << QStringLiteral("tcp: ") + QString::fromLatin1(s->readAll().left(200));
                    // An answer, so that nothing of the page waits for this server.
                    s->write(
                        "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                        "Content-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        connect(&udp_, &QUdpSocket::readyRead, this, [this] {
            while (udp_.hasPendingDatagrams()) {
                QByteArray datagram(static_cast<int>(udp_.pendingDatagramSize()), '\0');
                udp_.readDatagram(datagram.data(), datagram.size());
                log_ << QStringLiteral("udp: %1 bytes").arg(datagram.size());
            }
        });
        return tcp_.listen(QHostAddress(address), static_cast<quint16>(port)) &&
               udp_.bind(QHostAddress(address), static_cast<quint16>(port));
    }
    const QStringList& log() const { return log_; }

  private:
    QTcpServer tcp_;
    QUdpSocket udp_;
    QStringList log_;
};

}  // namespace tavrin::test
