/*
 * Checks that a drag pasteboard keeps every write as an ordered entry, answers the latest value
 * for an exact type name and counts changes. It also checks that QMimeData made from it carries
 * raw data, text, and property lists serialized as a QVariant through QDataStream.
 */
#include "KXDragPasteboard.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

TEST(KXDragPasteboard, EntriesInOrderLastValueWins) {
  auto p = KXDragPasteboard::dragPasteboard();
  auto q = KXDragPasteboard::dragPasteboard();
  // Each dragPasteboard() call gives a pasteboard with its own name.
  EXPECT_NE(p->name(), q->name());
  EXPECT_EQ(p->changeCount(), 0);
  EXPECT_TRUE(p->setData(QByteArray("one"), QStringLiteral("image/tiff")));
  EXPECT_TRUE(p->setString(QStringLiteral("hello"), QStringLiteral("text/plain")));
  EXPECT_TRUE(p->setPropertyList(QStringList{"/a", "/b"}, QStringLiteral("application/x-zvphoto-files")));
  EXPECT_TRUE(p->setData(QByteArray("two"), QStringLiteral("image/tiff")));
  // Each of the four successful setters adds one to the change count, so it goes from 0 to 4.
  EXPECT_EQ(p->changeCount(), 4);
  EXPECT_EQ(p->dataForType(QStringLiteral("image/tiff")), QByteArray("two"));
  // The repeated image/tiff appears twice, because entries are kept rather than replaced.
  EXPECT_EQ(p->writableTypes(), (QStringList{"image/tiff", "text/plain", "application/x-zvphoto-files", "image/tiff"}));
  EXPECT_EQ(p->stringForType(QStringLiteral("text/plain")), QStringLiteral("hello"));
  // Typed getters do not convert: a string entry has no data, and a data entry has no string.
  EXPECT_TRUE(p->dataForType(QStringLiteral("text/plain")).isNull());
  EXPECT_TRUE(p->stringForType(QStringLiteral("image/tiff")).isNull());
  EXPECT_FALSE(p->valueForType(QStringLiteral("Image/TIFF")).isValid());  // exact type names
  EXPECT_EQ(p->propertyListForType(QStringLiteral("application/x-zvphoto-files")).toStringList(),
            (QStringList{"/a", "/b"}));
  // An entry set without options reports writing options of 0.
  EXPECT_EQ(p->writingOptionsForType(QStringLiteral("image/tiff")), 0);

  std::unique_ptr<QMimeData> mime(p->createMimeData());
  EXPECT_EQ(mime->data(QStringLiteral("image/tiff")), QByteArray("two"));
  EXPECT_EQ(mime->text(), QStringLiteral("hello"));
  // The property list arrives as bytes holding a QDataStream-encoded QVariant, so it is read back
  // with a QVariant extraction.
  QByteArray list = mime->data(QStringLiteral("application/x-zvphoto-files"));
  QDataStream in(&list, QIODevice::ReadOnly);
  QVariant v;
  in >> v;
  EXPECT_EQ(v.toStringList(), (QStringList{"/a", "/b"}));
}
