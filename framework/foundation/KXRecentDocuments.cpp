#include "KXRecentDocuments.h"

#include <QDir>

#include "Defaults.h"

static KXRecentDocuments::Recorder& recentRecorder() {
  static KXRecentDocuments::Recorder recorder;
  return recorder;
}

QString KXRecentDocuments::defaultsKey() { return QStringLiteral("KXRecentDocuments"); }

void KXRecentDocuments::setRecorder(Recorder recorder) { recentRecorder() = std::move(recorder); }

void KXRecentDocuments::recordRecentFile(const QString& path) {
  if (path.isEmpty()) return;
  if (const Recorder& recorder = recentRecorder())
    recorder(path);
  else
    noteNewRecentDocument(path);
}

void KXRecentDocuments::noteNewRecentDocument(const QString& path) {
  if (path.isEmpty()) return;
  const QString clean = QDir::cleanPath(path);
  QStringList list = recentDocuments();
  list.removeAll(clean);
  list.prepend(clean);
  while (list.size() > kMaximumCount) list.removeLast();
  Defaults::standard().setValue(defaultsKey(), list);
}

QStringList KXRecentDocuments::recentDocuments() { return Defaults::standard().stringListValue(defaultsKey()); }

void KXRecentDocuments::clearRecentDocuments() { Defaults::standard().remove(defaultsKey()); }
