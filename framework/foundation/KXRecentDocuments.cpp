#include "KXRecentDocuments.h"

#include "Defaults.h"
#include "KXPaths.h"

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
  // One entry per document however it was reached (a link to its folder, "..", its catalogue
  // inside its package folder named by the caller instead): entries are kept as real paths.
  const QString real = RealPath(path);
  QStringList list = recentDocuments();
  list.removeAll(real);
  list.prepend(real);
  while (list.size() > kMaximumCount) list.removeLast();
  Defaults::standard().setValue(defaultsKey(), list);
}

QStringList KXRecentDocuments::recentDocuments() {
  // A list written before entries were kept as real paths may name one document twice.
  QStringList list;
  QStringList reals;
  for (const QString& path : Defaults::standard().stringListValue(defaultsKey())) {
    const QString real = RealPath(path);
    if (real.isEmpty() || reals.contains(real)) continue;
    reals << real;
    list << path;
  }
  return list;
}

void KXRecentDocuments::clearRecentDocuments() { Defaults::standard().remove(defaultsKey()); }
