#include "KXPictureCollection.h"

#include "TestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct DropDelegate : KXPictureCollectionDelegate {
  bool mutableGrid = true;
  QList<QVariantMap> added;
  unsigned numberOfPicturesInCollection(KXPictureCollection*) override { return 0; }
  KXImage pictureCollectionPictureAtIndex(KXPictureCollection*, unsigned) override { return {}; }
  bool respondsToAddPictures() const override { return true; }
  void pictureCollectionAddPictures(KXPictureCollection*, const QList<QVariantMap>& pictures) override {
    added += pictures;
  }
  std::optional<bool> pictureCollectionIsMutable(KXPictureCollection*) override { return mutableGrid; }
};

QByteArray PngBytes() {
  QImage image(12, 7, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// What outside drags the grid takes, as a table: images unless the drag is mostly text or rich
// text, image files by their headers (records carry the path, nothing is decoded), nothing else.
TEST(KXPictureCollectionDrag, OutsideDropsTakeImagesAndImageFilesOnly) {
  zvtest::ScopedHome home;
  const QString good = home.file(QStringLiteral("a.png"));
  ASSERT_TRUE(zvtest::writeFile(good, PngBytes()));
  const QString other = home.file(QStringLiteral("b.png"));
  ASSERT_TRUE(zvtest::writeFile(other, PngBytes()));
  const QString text = home.file(QStringLiteral("notes.txt"));
  ASSERT_TRUE(zvtest::writeFile(text, "no picture"));
  struct Case {
    const char* name;
    std::function<void(QMimeData&)> fill;
    int records;
    bool mutableGrid = true;
  };
  const Case cases[] = {
      {"an image", [](QMimeData& d) { d.setData(QStringLiteral("image/png"), PngBytes()); }, 1},
      {"an image with plain text",
       [](QMimeData& d) {
         d.setData(QStringLiteral("image/png"), PngBytes());
         d.setData(QStringLiteral("text/plain"), "x");
       },
       1},
      {"an image with UTF-8 text",
       [](QMimeData& d) {
         d.setData(QStringLiteral("image/png"), PngBytes());
         d.setData(QStringLiteral("text/plain;charset=utf-8"), "x");
       },
       0},
      {"an image with rich text",
       [](QMimeData& d) {
         d.setData(QStringLiteral("image/png"), PngBytes());
         d.setData(QStringLiteral("text/rtf"), "{\\rtf1}");
       },
       0},
      {"three files, one no image",
       [&](QMimeData& d) {
         d.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(text), QUrl::fromLocalFile(other)});
       },
       2},
      {"files that are no images", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(text)}); }, 0},
      {"a remote address", [](QMimeData& d) { d.setUrls({QUrl(QStringLiteral("https://example.com/a.png"))}); }, 0},
      {"text only", [](QMimeData& d) { d.setText(QStringLiteral("words")); }, 0},
      {"an image on a grid that isn't mutable",
       [](QMimeData& d) { d.setData(QStringLiteral("image/png"), PngBytes()); }, 0, false},
  };
  for (const Case& c : cases) {
    DropDelegate delegate;
    delegate.mutableGrid = c.mutableGrid;
    KXPictureCollection grid;
    grid.setDelegate(&delegate);
    grid.awakeFromNib();
    QMimeData data;
    c.fill(data);
    EXPECT_EQ(grid.performOutsideDrop(&data), c.records > 0) << c.name;
    EXPECT_EQ(int(delegate.added.size()), c.records) << c.name;
    for (const QVariantMap& record : delegate.added)
      if (record.contains(QStringLiteral("file"))) {
        EXPECT_FALSE(record.contains(QStringLiteral("image"))) << c.name;
        EXPECT_EQ(record.value(QStringLiteral("size")).toSize(), QSize(12, 7)) << c.name;
      }
  }
}

// Paste takes an image from the clipboard, and only into a mutable grid.
TEST(KXPictureCollectionDrag, PasteTakesAClipboardImage) {
  DropDelegate delegate;
  KXPictureCollection grid;
  grid.setDelegate(&delegate);
  grid.awakeFromNib();
  auto* data = new QMimeData;
  data->setText(QStringLiteral("words"));
  QApplication::clipboard()->setMimeData(data);
  EXPECT_FALSE(grid.validatePaste());
  data = new QMimeData;
  data->setData(QStringLiteral("image/png"), PngBytes());
  QApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(grid.validatePaste());
  grid.paste();
  ASSERT_EQ(delegate.added.size(), 1);
  EXPECT_EQ(delegate.added.first().value(QStringLiteral("image")).value<QImage>().size(), QSize(12, 7));
  EXPECT_EQ(KXPictureCollection::dragSource(), nullptr);
}

}  // namespace
