#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// A small notification centre: observers register for a name (and optionally one sender
// object), posts are delivered synchronously on the main thread. A post from another thread
// is carried to the main thread first, so observers never run concurrently with the model.
struct Notification {
  QString name;
  const void* object = nullptr;
  QVariantMap userInfo;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  using Token = std::uint64_t;

  static NotificationCenter& defaultCenter();

  // object == nullptr observes every sender of the name; name empty observes every name.
  // owner lets a caller remove all its observers at once (typically `this`).
  Token addObserver(const QString& name, const void* object, Handler handler, const void* owner = nullptr);
  void removeObserver(Token token);
  void removeObserversOwnedBy(const void* owner);

  // Delivers at once when called on the main thread, otherwise queues to the main thread.
  void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
  // Always queued to the next turn of the main event loop (coalescing is the caller's job).
  void postLater(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

  std::size_t observerCount() const;

 private:
  struct Observer {
    Token token;
    QString name;
    const void* object;
    const void* owner;
    Handler handler;
  };
  void deliver(const Notification& n);

  mutable std::mutex m_mutex;
  std::vector<Observer> m_observers;
  Token m_next = 1;
};
