#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

const QString kAppDir = QStringLiteral(ZV_SOURCE_DIR "/app");

// The desktop entry's MimeType list, as a file manager reads it.
QStringList desktopMimeTypes() {
  QFile f(kAppDir + QStringLiteral("/zvphoto.desktop"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("MimeType=")) return QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
  }
  return {};
}

}  // namespace

// File managers offer the program for what its entry declares: image files, never every folder.
TEST(DesktopEntry, DeclaresOnlyImagesItOpens) {
  const QStringList types = desktopMimeTypes();
  ASSERT_FALSE(types.isEmpty());
  for (const QString& t : types) EXPECT_TRUE(t.startsWith(QLatin1String("image/"))) << t.toStdString();
  EXPECT_TRUE(types.contains(QStringLiteral("image/jpeg")));
}

// Software centres read the metainfo file: it must validate and name the desktop entry it
// describes.
TEST(DesktopEntry, MetainfoValidatesAndNamesTheDesktopEntry) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
  ASSERT_FALSE(tool.isEmpty()) << "appstreamcli (installed by tools/setup.sh) checks the metainfo file";
  const QString metainfo = kAppDir + QStringLiteral("/com.zarvosoft.zvphoto.metainfo.xml");
  QProcess p;
  p.start(tool, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
  QFile f(metainfo);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("<launchable type=\"desktop-id\">zvphoto.desktop</launchable>"));
}
