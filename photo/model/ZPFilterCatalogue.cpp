/*
 * Builds the offered filter list once from a registry: row 0 takes the standard filters, then each
 * category becomes a row whose admitted filters are sorted case-insensitively by display name.
 * Every filter, standard or not, goes in through addFilter, which checks the row bound, blocked
 * names and admissibility. It copies each admitted description into one table that all rows share,
 * so a filter listed in several categories is checked only once. Tags turn a (row, index) pair
 * into row × 1000 + index and back.
 */
#include "ZPFilterCatalogue.h"

#include <algorithm>

const QStringList& ZPFilterCatalogue::standardFilters() {
  static const QStringList names = {QStringLiteral("CIColorControls"), QStringLiteral("CIUnsharpMask"),
                                    QStringLiteral("CIStraightenFilter")};
  return names;
}

const QStringList& ZPFilterCatalogue::blockedFilters() {
  static const QStringList names = {QStringLiteral("CICircularWrap"), QStringLiteral("CIHeightFieldFromMask"),
                                    QStringLiteral("CIMaskToAlpha"), QStringLiteral("CIStretchCrop"),
                                    QStringLiteral("CITemperatureAndTint")};
  return names;
}

const QStringList& ZPFilterCatalogue::categories() {
  static const QStringList names = {QStringLiteral("CICategoryBlur"),
                                    QStringLiteral("CICategoryColorAdjustment"),
                                    QStringLiteral("CICategoryColorEffect"),
                                    QStringLiteral("CICategoryDistortionEffect"),
                                    QStringLiteral("CICategoryGeometryAdjustment"),
                                    QStringLiteral("CICategoryHalftoneEffect"),
                                    QStringLiteral("CICategorySharpen"),
                                    QStringLiteral("CICategoryStylize"),
                                    QStringLiteral("CICategoryTileEffect")};
  return names;
}

const ZPFilterCatalogue& ZPFilterCatalogue::shared() {
  static const ZPFilterCatalogue catalogue(FilterRegistry::builtIn());
  return catalogue;
}

ZPFilterCatalogue::ZPFilterCatalogue(const FilterRegistry& registry) : m_registry(registry) {
  // Row 0 must exist before the standard filters are added, since addFilter refuses a row past the
  // end.
  m_rows.push_back(Row{});
  for (const QString& name : standardFilters()) addFilter(name, 0);
  // Rows are pushed one per category, so row n holds categories()[n - 1] and already exists when
  // addFilter checks it.
  for (int row = 1; row <= int(categories().size()); ++row) {
    const QString category = categories()[row - 1];
    m_rows.push_back(Row{category, {}});
    for (const QString& name : registry.filterNamesInCategory(category)) addFilter(name, row);
    QStringList& list = m_rows[row].filters;
    // The sort reads display names from m_descriptions, which covers every name in the row because
    // addFilter appends only names it has described. Names equal apart from case keep the
    // registry's order.
    std::stable_sort(list.begin(), list.end(), [this](const QString& a, const QString& b) {
      return m_descriptions.value(a).displayName.compare(m_descriptions.value(b).displayName, Qt::CaseInsensitive) < 0;
    });
  }
}

bool ZPFilterCatalogue::isAdmissible(const FilterDescription& d) {
  using namespace FilterKeys;
  if (d.inputs.empty()) return false;
  int images = 0, vectors = 0;
  for (const FilterAttribute& a : d.inputs) {
    if (a.className == kClassImage) {
      ++images;
    } else if (a.className == kClassVector) {
      ++vectors;
      // One vector without an identity or default value, or with more than two components, rejects
      // the whole filter.
      const bool hasValue = a.identity.has_value() || a.defaultValue.has_value();
      if (!hasValue || a.componentCount > 2) return false;
    } else if (a.className != kClassNumber && a.className != kClassColor) {
      return false;
    }
  }
  // For example, one image and four numbers pass, while two images, or one image with five other
  // inputs, fail.
  return images == 1 && vectors <= 2 && d.inputs.size() <= 5;
}

bool ZPFilterCatalogue::addFilter(const QString& name, int row) {
  if (row < 0 || row >= int(m_rows.size())) return false;
  if (row > 0 && standardFilters().contains(name)) return false;
  // A name admitted before skips the blocked and admissibility checks and is appended again, so
  // adding it twice to one row lists it twice.
  if (m_descriptions.contains(name)) {
    m_rows[row].filters << name;
    return true;
  }
  if (blockedFilters().contains(name)) return false;
  const FilterDescription* d = m_registry.description(name);
  if (!d || !isAdmissible(*d)) return false;
  m_rows[row].filters << name;
  m_descriptions.insert(name, *d);
  return true;
}

const FilterDescription* ZPFilterCatalogue::description(const QString& name) const {
  const auto it = m_descriptions.constFind(name);
  return it == m_descriptions.cend() ? nullptr : &*it;
}

qint64 ZPFilterCatalogue::tagForFilter(const QString& name) const {
  for (std::size_t row = 0; row < m_rows.size(); ++row) {
    const qsizetype index = m_rows[row].filters.indexOf(name);
    // Row 0 is searched first, so a standard filter gets its row-0 tag: CIUnsharpMask is tag 1,
    // and the third filter of row 2 is tag 2002.
    if (index >= 0) return qint64(row) * 1000 + index;
  }
  return -1;
}

QString ZPFilterCatalogue::filterForTag(qint64 tag) const {
  if (tag < 0) return {};
  // Negative tags were refused above, so both parts are non-negative: tag 2002 gives row 2, index
  // 2.
  const qint64 row = tag / 1000, index = tag % 1000;
  if (row >= qint64(m_rows.size()) || index >= m_rows[row].filters.size()) return {};
  return m_rows[row].filters[index];
}
