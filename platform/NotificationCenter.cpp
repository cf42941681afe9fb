/*
 * Keeps a mutex-guarded list of observers, each with a token, a name filter, a sender filter, an
 * owner and a handler, and hands posted notifications to the handlers that match. post delivers at
 * once on the application's main thread, or on any thread when no QCoreApplication exists, and
 * otherwise queues the delivery on the application object's event loop; postLater queues whenever
 * an application exists. Delivery picks the matching observers under the lock and calls each
 * handler outside it, so a handler may add or remove observers without deadlocking.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
  // A function-local static is built once, even when the first calls race, and lives until the
  // program exits; this is why the queued lambda below can capture this.
  static NotificationCenter center;
  return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* object, Handler handler,
                                                          const void* owner) {
  std::lock_guard lock(m_mutex);
  // Tokens start at 1 and only grow, so each addObserver returns a token different from every
  // earlier one.
  Token t = m_next++;
  m_observers.push_back({t, name, object, owner, std::move(handler)});
  return t;
}

void NotificationCenter::removeObserver(Token token) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_observers, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObserversOwnedBy(const void* owner) {
  // Observers added without an owner store null, so a null owner here returns at once instead of
  // removing all of them.
  if (!owner) return;
  std::lock_guard lock(m_mutex);
  std::erase_if(m_observers, [owner](const Observer& o) { return o.owner == owner; });
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(m_mutex);
  return m_observers.size();
}

static bool onMainThread() {
  auto* app = QCoreApplication::instance();
  // Without an application object there is no event loop to queue on, so every thread counts as
  // the main one.
  return !app || QThread::currentThread() == app->thread();
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
  if (onMainThread()) {
    deliver({name, object, userInfo});
  } else {
    postLater(name, object, userInfo);
  }
}

void NotificationCenter::postLater(const QString& name, const void* object, const QVariantMap& userInfo) {
  auto* app = QCoreApplication::instance();
  if (!app) {
    deliver({name, object, userInfo});
    return;
  }
  Notification n{name, object, userInfo};
  // The lambda holds its own copy of the notification, because the caller's arguments may be gone
  // by the time the event loop runs it.
  QMetaObject::invokeMethod(
      app, [this, n]() { deliver(n); }, Qt::QueuedConnection);
}

void NotificationCenter::deliver(const Notification& n) {
  // Observers may add or remove observers while they run: deliver to a snapshot of tokens and
  // look each one up again, so one removed during delivery is not called afterwards.
  std::vector<Token> tokens;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& o : m_observers) {
      if ((o.name.isEmpty() || o.name == n.name) && (!o.object || o.object == n.object)) tokens.push_back(o.token);
    }
  }
  for (Token t : tokens) {
    Handler h;
    {
      std::lock_guard lock(m_mutex);
      auto it = std::find_if(m_observers.begin(), m_observers.end(), [t](const Observer& o) { return o.token == t; });
      if (it == m_observers.end()) continue;
      // The handler is copied under the lock and called outside it, so the vector may change while
      // it runs.
      h = it->handler;
    }
    if (h) h(n);
  }
}
