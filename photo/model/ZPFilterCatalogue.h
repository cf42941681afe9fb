#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

#include "FilterRegistry.h"

// The filters the program offers, built once from a filter registry and read-only afterwards:
// row 0 holds the three standard filters, rows 1 to 9 the admitted filters of the nine
// categories, each sorted by display name. A filter's tag is row × 1000 + its index in the row.
class ZPFilterCatalogue {
 public:
  struct Row {
    QString category;  // empty for row 0
    QStringList filters;
  };

  // The catalogue of the built-in filters.
  static const ZPFilterCatalogue& shared();
  // A catalogue of any registry (tests use their own).
  explicit ZPFilterCatalogue(const FilterRegistry& registry);

  static const QStringList& standardFilters();  // CIColorControls, CIUnsharpMask, CIStraightenFilter
  static const QStringList& blockedFilters();
  static const QStringList& categories();  // the nine category names, rows 1 to 9 in order

  // Whether a filter's inputs are ones the effect controls can edit: exactly one image input,
  // at most two vector inputs (each with a value of at most two components), only numbers,
  // colours and vectors otherwise, and at most five inputs in all.
  static bool isAdmissible(const FilterDescription& description);

  const std::vector<Row>& rows() const { return m_rows; }
  // The description of an admitted filter (its inputKeys() are the inputs in order), or null.
  const FilterDescription* description(const QString& name) const;
  // The tag of the first row listing the filter, or -1.
  qint64 tagForFilter(const QString& name) const;
  // The filter a tag names, or empty.
  QString filterForTag(qint64 tag) const;

  // Admits a filter into a row (see isAdmissible; blocked filters never, standard filters only
  // into row 0). Answers whether it was appended.
  bool addFilter(const QString& name, int row);

 private:
  const FilterRegistry& m_registry;
  std::vector<Row> m_rows;
  QHash<QString, FilterDescription> m_descriptions;
};
