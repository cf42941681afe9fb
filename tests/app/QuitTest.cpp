#include "CostlyDrawings.h"
#include "Defaults.h"
#include "TestEnv.h"
#include "XTestInput.h"
#include "XvfbServer.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace {

// Whether the process `pid`, once a drawing child, has ended: gone, or a zombie nobody has reaped
// yet, or its number taken by another program.
bool drawingChildEnded(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || !line.contains("(zvphoto-draw)") || line.mid(close + 2, 1) == "Z";
}

}  // namespace

// The built program, on an X server of its own, is handed a drawing that takes for ever to draw (a
// turbulence of a million octaves): it adds it to the folder shown and draws its thumbnail. The
// person presses Ctrl+Q while the drawing is being drawn. Quitting never waits for a picture: the
// program ends, normally, and no drawing child outlives it.
TEST(Quit, CtrlQEndsTheProgramWhileADrawingIsBeingDrawn) {
  zvtest::XvfbServer server;
  ASSERT_TRUE(server.running()) << server.error().toStdString();
  zvtest::ScopedHome home;
  // Not a first start, which would open the help over the library.
  Defaults::standard().setValue(QStringLiteral("zvphoto.run"), true);
  Defaults::standard().synchronize();
  const QString drawing = home.file(QStringLiteral("Pictures/turbulence.svg"));
  ASSERT_TRUE(zvtest::writeFile(drawing, zvtest::turbulenceDrawing()));

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), server.display());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::MergedChannels);
  const QString output = home.file(QStringLiteral("program.log"));
  program.setStandardOutputFile(output);
  program.start(QStringLiteral(ZV_APP_PATH), {drawing});
  ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();
  const qint64 pid = program.processId();
  const auto said = [&] { return QString::fromLocal8Bit(zvtest::readFile(output)).right(4000).toStdString(); };

  XTestInput input(server.display().toLatin1());
  ASSERT_TRUE(input.isOpen());
  ASSERT_TRUE(zvtest::waitUntil([&] { return !zvtest::drawingChildren(pid).isEmpty(); }, 60000))
      << "the drawing is not being drawn\n"
      << said();
  const QList<qint64> children = zvtest::drawingChildren(pid);

  // Ctrl+Q to the program's window, and Return (Save) to the question whether to save the library
  // the drawing joined, again should a window not yet have taken the keyboard, until the windows
  // are gone; then the program ends.
  ASSERT_TRUE(zvtest::waitUntil(
      [&] {
        const XTestInput::Focused focused = input.focusWindowOf(pid);
        if (focused == XTestInput::Focused::NoWindow) return true;
        if (focused == XTestInput::Focused::Dialog)
          input.type("Return");
        else
          input.type("q", true);
        return program.waitForFinished(2000);
      },
      60000))
      << "the windows stayed after Ctrl+Q\n"
      << said();
  const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(60000);
  if (!ended) program.kill();
  ASSERT_TRUE(ended) << "the program did not end after Ctrl+Q while a drawing was being drawn\n" << said();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said();
  EXPECT_EQ(program.exitCode(), 0) << said();
  for (const qint64 child : children)
    EXPECT_TRUE(zvtest::waitUntil([&] { return drawingChildEnded(child); }, 60000))
        << "drawing child " << child << " outlived the program";
  // What the person asked to save is written: the library holds the drawing.
  EXPECT_TRUE(
      zvtest::readFile(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Zarvosoft/Zarvo Photo/Photo/Photo.xml"))
          .contains("turbulence.svg"));
}
