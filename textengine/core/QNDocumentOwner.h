#pragma once

// The object that owns an engine document and shows it (the views' document object). Engine code
// reaches it through the document record's owner field; the engine's core knows it only through
// this interface, so the core never needs the views' types. The views' document object derives
// from it and adds what the engine asks of it.
class QNDocumentOwner {
 public:
  virtual ~QNDocumentOwner() = default;
};
