#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What a photo search looks for. One record lives for the whole process and is shared by every
// library window, so Find Next and the quick search reuse the last criteria.
struct ZPFindCriteria {
  enum FindAction : qint32 { FindNext = 0, SelectAllInFolder = 1, CollectResults = 2 };
  enum AspectRatio : qint32 { AnyShape = 0, TallerThanWide = 1, NotTallerThanWide = 2 };
  enum SizeOption : qint32 { AnySize = 0, LargerThan = 1, SmallerThan = 2 };
  enum MarkedOption : qint32 { MarkedOrNot = 0, UnmarkedOnly = 1, MarkedOnly = 2 };
  enum SizeCompare : qint32 { WidthOrHeight = 0, Height = 1, Width = 2 };
  enum StartOption : qint32 { LibraryStart = 0, FolderStart = 1, AfterSelection = 2 };

  std::optional<QString> allWords;
  std::optional<QString> exact;
  std::optional<QString> noneWords;
  std::optional<QString> oneWord;
  qint32 findAction = FindNext;
  qint32 aspectRatio = AnyShape;
  qint32 sizeOption = AnySize;
  qint32 markedOption = MarkedOrNot;
  qint32 sizeCompare = WidthOrHeight;
  quint64 pixelSize = 0;
  bool searchCaptions = true;
  bool searchFileNames = true;
  bool searchKeywords = true;
  bool valid = false;
  qint32 startOption = FolderStart;

  // The process-wide record, and replacing it by a copy of another.
  static ZPFindCriteria& current();
  static void setCurrent(const ZPFindCriteria& criteria);
};

// The words of one search run, each field split at white space; empty pieces are dropped, and
// a field without words gives an empty list (no criterion). The phrase is kept whole. Every
// text is put in one Unicode normal form so that composed and decomposed spellings match.
struct ZPFindWordArrays {
  QStringList allWords;
  QStringList noneWords;
  QStringList anyWords;
  QString phrase;  // empty: no phrase

  static ZPFindWordArrays fromCriteria(const ZPFindCriteria& criteria);
  bool hasPositiveWords() const { return !phrase.isEmpty() || !allWords.isEmpty() || !anyWords.isEmpty(); }
};

// The text form every comparison uses (canonical composition).
QString ZPFindNormalForm(const QString& text);
