#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>

#include "KXStringOps.h"
#include "TestEnv.h"
#include "ZPEmailer.h"
#include "ZPSaveImage.h"

// Every save format the save and e-mail accessories offer, and values outside them: the file
// written is of the format asked for, under the extension that format takes.
TEST(ZPSaveImage, EachSaveFormatWritesThatFormat) {
  zvtest::ScopedHome home;
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(qRgb(200, 40, 20));
  struct Case {
    qint64 saveFormat;
    const char* extension;
    QByteArray magic;
  };
  const Case cases[] = {
      {0, "jpg", QByteArray("\xFF\xD8\xFF", 3)},
      {1, "pdf", QByteArray("%PDF")},
      {2, "png", QByteArray("\x89PNG", 4)},
      {3, "tiff", QByteArray()},  // either byte order
      {-1, "jpg", QByteArray("\xFF\xD8\xFF", 3)},
      {4, "jpg", QByteArray("\xFF\xD8\xFF", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saveFormat);
    // The requested name carries another format's extension: the written file's is fitted.
    const QString requested = home.file(QStringLiteral("out/copy%1.bmp").arg(c.saveFormat));
    const QString expected = QFileInfo(requested).path() + QStringLiteral("/copy%1.").arg(c.saveFormat) + c.extension;
    EXPECT_EQ(ZPSaveImage::finalPath(requested, c.saveFormat), expected);
    KXError error;
    const QString written = ZPSaveImage::write(picture, requested, c.saveFormat, 0.8, QSizeF(), false, &error);
    ASSERT_EQ(written, expected) << error.reason.toStdString();
    const QByteArray head = zvtest::readFile(written).left(4);
    if (c.magic.isEmpty()) {
      EXPECT_TRUE(head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4));
    } else {
      EXPECT_TRUE(head.startsWith(c.magic));
    }
    if (c.saveFormat != 1) {
      EXPECT_EQ(QImageReader(written).size(), picture.size());
    }
  }
}

// The e-mail clean-up removes the folders it made for a message and never anything else.
TEST(ZPEmailer, OnlyItsOwnMessageFoldersAreRemoved) {
  zvtest::ScopedHome home;
  KXError error;
  const QString own = ZPEmailer::makeMessageFolder(&error);
  ASSERT_FALSE(own.isEmpty()) << error.reason.toStdString();
  // A link inside pointing out of the folder goes as a link; its target stays.
  const QString outside = home.file("keep/photo.jpg");
  ASSERT_TRUE(zvtest::writeFile(outside, "keep"));
  ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), own + "/link"));
  ASSERT_TRUE(zvtest::writeFile(own + "/copy.jpg", "copy"));

  const QString temp = QDir::tempPath();
  // Decoys are named as the program names its message folders.
  auto messageName = []() -> QString {
    return QLatin1String(ZPEmailer::kMessageFolderPrefix) + KXString::guidString();
  };
  const QString guid = messageName();
  struct Case {
    const char* what;
    QString path;
    bool makeFolder;
  };
  const QString linkToOutside = temp + "/" + messageName();
  ASSERT_TRUE(QFile::link(QFileInfo(outside).path(), linkToOutside));
  const Case others[] = {
      {"a GUID-named folder outside the temporary folder", home.file(guid), true},
      {"a GUID-named folder deeper in the temporary folder", temp + "/" + messageName() + "/" + guid, true},
      {"a folder named by a GUID alone", temp + "/" + KXString::guidString(), true},
      {"a folder in the temporary folder without a GUID name", temp + "/zv-not-a-message", true},
      {"a GUID-named link in the temporary folder", linkToOutside, false},
      {"nothing", QString(), false},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.what);
    if (c.makeFolder) {
      ASSERT_TRUE(QDir().mkpath(c.path));
      ASSERT_TRUE(zvtest::writeFile(c.path + "/file", "x"));
    }
    EXPECT_FALSE(ZPEmailer::isMessageFolder(c.path));
    EXPECT_FALSE(ZPEmailer::removeMessageFolder(c.path));
    if (c.makeFolder) {
      EXPECT_TRUE(QFile::exists(c.path + "/file"));
    }
  }
  EXPECT_EQ(zvtest::readFile(outside), "keep");

  EXPECT_TRUE(ZPEmailer::isMessageFolder(own));
  EXPECT_TRUE(ZPEmailer::removeMessageFolder(own));
  EXPECT_FALSE(QFileInfo::exists(own));
  EXPECT_EQ(zvtest::readFile(outside), "keep") << "the link's target is left alone";

  QFile::remove(linkToOutside);
  QDir(temp + "/zv-not-a-message").removeRecursively();
  QDir(QFileInfo(others[1].path).path()).removeRecursively();
  QDir(others[2].path).removeRecursively();
}
