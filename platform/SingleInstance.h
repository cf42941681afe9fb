#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running program per user: the first start listens on a local socket in a folder only the
// user can reach; a later start hands its paths to it and exits. Connections from another user
// are refused even if they reach the socket.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const QString& key, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Becomes the primary instance and answers true, or hands `paths` to the running one and
  // answers false. On a failure to listen it answers true (run alone) and fills error.
  bool claim(const QStringList& paths, QString* error = nullptr);
  QString socketPath() const { return m_socketPath; }
  // A program that is ending takes no more requests: a later start runs on its own instead of
  // handing its paths to a program that will not show them.
  void stopListening();

  // Largest message accepted from another start; more is cut off and dropped.
  static constexpr qint64 kMaxMessageBytes = 1 << 20;

 Q_SIGNALS:
  void filesReceived(const QStringList& paths);

 private:
  void onNewConnection();
  void readFrom(QLocalSocket* socket);

  QString m_socketPath;
  QLocalServer* m_server = nullptr;
};
