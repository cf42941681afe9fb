#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The list of recently saved or opened documents, newest first, kept in the user defaults.
// Documents report each file they attach to through the recorder; the application delegate
// replaces the recorder with its own, which decides what may be listed.
class KXRecentDocuments {
 public:
  static constexpr int kMaximumCount = 10;
  static QString defaultsKey();  // "KXRecentDocuments"

  using Recorder = std::function<void(const QString& path)>;
  // An empty recorder restores the plain one (noteNewRecentDocument).
  static void setRecorder(Recorder recorder);
  static void recordRecentFile(const QString& path);

  static void noteNewRecentDocument(const QString& path);
  static QStringList recentDocuments();
  static void clearRecentDocuments();
};
