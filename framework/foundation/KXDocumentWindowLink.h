#pragma once

#include <QString>

// What a document asks of the window controller that shows it. The document holds no widgets;
// the application shell's window controller implements this, so the document never needs the
// shell's types.
class KXDocumentWindowLink {
 public:
  virtual void showDocumentTitle(const QString& title, const QString& representedPath) = 0;
  virtual void showDocumentEdited(bool edited) = 0;
  virtual void redisplayDocument() = 0;

 protected:
  ~KXDocumentWindowLink() = default;
};
