/*
 * Keeps one running instance per user. claim() first tries to connect to the socket in a private
 * folder. If something answers, it sends the paths behind a tag and reports that this start is not
 * the primary. Otherwise it removes any leftover socket and listens. Each incoming connection is
 * checked for the peer's user, and its bytes are gathered up to a cap. On disconnect they are
 * decoded and emitted as filesReceived. stopListening() deletes the server so that later starts
 * run alone.
 */
#include "SingleInstance.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSingleInstanceMagic[] = "ZVOPEN1";

// A folder that only this user can enter: the session's runtime folder, or a private folder in
// the temporary folder that we check belongs to us and nobody else can open.
QString privateSocketFolder() {
  // The runtime folder is used only when it is a folder owned by this user, with no group or other
  // permission bits.
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  struct stat st {};
  if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
    return runtime;
  QString dir = QDir::tempPath() + QStringLiteral("/zvphoto-%1").arg(::getuid());
  QByteArray enc = QFile::encodeName(dir);
  ::mkdir(enc.constData(), 0700);
  // lstat refuses a symlink put under the name, and the owner check refuses a folder another user
  // made first; mkdir failing because the folder exists is fine.
  if (::lstat(enc.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 077) != 0 && ::chmod(enc.constData(), 0700) != 0) return {};
  return dir;
}

bool peerIsSameUser(QLocalSocket* socket) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  int fd = static_cast<int>(socket->socketDescriptor());
  // SO_PEERCRED gives the credentials of the process at the other end.
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
  QString folder = privateSocketFolder();
  if (!folder.isEmpty()) m_socketPath = folder + QLatin1Char('/') + key + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(const QStringList& paths, QString* error) {
  if (m_socketPath.isEmpty()) {
    if (error) *error = QStringLiteral("No private folder for the instance socket.");
    // Without a folder the program still runs, alone.
    return true;
  }
  {
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    if (probe.waitForConnected(1000)) {
      QByteArray payload;
      QDataStream out(&payload, QIODevice::WriteOnly);
      out << QByteArray(kSingleInstanceMagic) << paths;
      probe.write(payload);
      probe.flush();
      probe.waitForBytesWritten(3000);
      probe.disconnectFromServer();
      // False tells the caller that the running instance now has the paths.
      return false;
    }
  }
  // Nobody answers: a socket file left by a crashed run is removed before listening.
  QLocalServer::removeServer(m_socketPath);
  m_server = new QLocalServer(this);
  // Restricts the socket file to this user.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(m_socketPath)) {
    if (error) *error = m_server->errorString();
    return true;
  }
  connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
  return true;
}

void SingleInstance::stopListening() {
  if (!m_server) return;
  m_server->close();
  delete m_server;
  m_server = nullptr;
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    if (!peerIsSameUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Shared by both handlers, so bytes gathered on readyRead are still there on disconnect.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [socket, buffer] {
      buffer->append(socket->readAll());
      // Over 1 MiB (1,048,576 bytes) the connection is cut; the disconnect handler checks the size
      // again and drops the message.
      if (buffer->size() > kMaxMessageBytes) socket->abort();
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      socket->deleteLater();
      if (buffer->size() > kMaxMessageBytes) return;
      QDataStream in(*buffer);
      QByteArray magic;
      QStringList paths;
      in >> magic >> paths;
      // A truncated stream or a wrong tag is dropped without a word.
      if (in.status() != QDataStream::Ok || magic != kSingleInstanceMagic) return;
      Q_EMIT filesReceived(paths);
    });
  }
}
