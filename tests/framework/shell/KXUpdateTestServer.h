/*
 * Answers HTTP requests on a loopback port the system picks, with canned responses the test sets
 * per path. Each new connection is kept, and its readyRead calls serve(), which gathers that
 * socket's bytes until the header block ends. It then takes the path from the request line and
 * records it, looks up the route (or a 404 page), and writes the status line, headers and body
 * before closing.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

namespace zvtest {

// A small HTTP/1.1 server on 127.0.0.1 for the update and news checkers: each path answers as
// the test says, and every request's path is recorded. One request per connection.
class UpdateTestServer : public QObject {
 public:
  struct Response {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool silent = false;         // accept, read, answer nothing
    qint64 declaredLength = -1;  // a Content-Length other than the body's size
    bool omitContentLength = false;
  };

  UpdateTestServer() {
    // Port 0 lets the system choose a free port, which port() and base() read back afterwards.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_sockets.push_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
      }
    });
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
  quint16 port() const { return m_server.serverPort(); }
  // Routing a path again replaces its earlier response.
  void route(const QString& path, const Response& response) { m_routes[path] = response; }
  void route(const QString& path, const QByteArray& body) {
    Response response;
    response.body = body;
    m_routes[path] = response;
  }
  const QStringList& requests() const { return m_requests; }
  int count(const QString& path) const { return int(m_requests.count(path)); }

 private:
  void serve(QTcpSocket* socket) {
    // Bytes can arrive in several reads, so each socket keeps its own buffer until the blank line;
    // any request body is never read.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
    // Cleared once the path is taken, so later bytes on this socket would start a new request.
    buffer.clear();
    m_requests.push_back(path);
    Response response;
    if (m_routes.contains(path)) {
      response = m_routes.value(path);
    } else {
      response.status = 404;
      response.body = "<html>Not here</html>";
    }
    // A silent request is still counted in requests(); the server neither replies nor disconnects.
    if (response.silent) return;
    // The reason phrase follows the status: 200 gives OK, 302 gives Moved, and 404 or 500 gives
    // Not Found.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                     (response.status == 200  ? "OK"
                      : response.status < 400 ? "Moved"
                                              : "Not Found") +
                     "\r\n";
    for (const auto& header : response.headers) out += header.first + ": " + header.second + "\r\n";
    if (!response.omitContentLength)
      out += "Content-Length: " +
             QByteArray::number(response.declaredLength >= 0 ? response.declaredLength : response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
  }

  QTcpServer m_server;
  QMap<QString, Response> m_routes;
  QMap<QTcpSocket*, QByteArray> m_buffers;
  std::vector<QPointer<QTcpSocket>> m_sockets;
  QStringList m_requests;
};

}  // namespace zvtest
