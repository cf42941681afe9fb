/*
 * Keeps the one search record the whole process shares, and turns its text fields into the word
 * lists and phrase that a search run compares, every text first brought to normal form C.
 */
#include "ZPFindCriteria.h"

#include <QRegularExpression>

ZPFindCriteria& ZPFindCriteria::current() {
  // A function-local static, built on the first call; setCurrent copies over this same object, so
  // references taken earlier stay valid.
  static ZPFindCriteria record;
  return record;
}

void ZPFindCriteria::setCurrent(const ZPFindCriteria& criteria) { current() = criteria; }

QString ZPFindNormalForm(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

namespace {

QStringList findWordsOf(const std::optional<QString>& field) {
  if (!field) return {};
  static const QRegularExpression space(QStringLiteral("\\s+"));
  // For example, "  red  car " gives ["red", "car"], and a field of only blanks gives an empty
  // list.
  return ZPFindNormalForm(*field).split(space, Qt::SkipEmptyParts);
}

}  // namespace

ZPFindWordArrays ZPFindWordArrays::fromCriteria(const ZPFindCriteria& criteria) {
  ZPFindWordArrays arrays;
  arrays.allWords = findWordsOf(criteria.allWords);
  arrays.noneWords = findWordsOf(criteria.noneWords);
  arrays.anyWords = findWordsOf(criteria.oneWord);
  // An absent or empty phrase stays empty, which means no phrase; oneWord feeds anyWords.
  if (criteria.exact && !criteria.exact->isEmpty()) arrays.phrase = ZPFindNormalForm(*criteria.exact);
  return arrays;
}
