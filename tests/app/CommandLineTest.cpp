#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs the program, by default with a window system that does not exist: a switch that is
// answered without a window still works, anything that opens a window would fail. An empty
// platform names none, as on a terminal without a display.
ProgramRun runProgram(const QStringList& arguments, const QString& platform = QStringLiteral("no-such-platform")) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (platform.isEmpty())
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  else
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ZV_APP_PATH), arguments);
  ProgramRun run;
  if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(p.readAllStandardError());
  return run;
}

// Every file and folder below a folder.
QStringList everythingBelow(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) found << it.next();
  found.sort();
  return found;
}

}  // namespace

TEST(CommandLine, HelpAndVersionPrintAndExitWithoutAWindow) {
  zvtest::ScopedHome home;
  const QStringList before = everythingBelow(home.path());
  const struct {
    QStringList arguments;
    const char* expected;
  } cases[] = {
      {{QStringLiteral("--version")}, "Zarvo Photo " ZV_PROJECT_VERSION "\n"},
      {{QStringLiteral("-v")}, "Zarvo Photo " ZV_PROJECT_VERSION "\n"},
      {{QStringLiteral("--help")}, "--no-reopen"},
      {{QStringLiteral("-h"), QStringLiteral("/some/library.ZVphoto")}, "[paths...]"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = runProgram(c.arguments);
    const std::string label = c.arguments.join(' ').toStdString();
    EXPECT_EQ(run.exitCode, 0) << label << ": " << run.err.toStdString();
    if (QString::fromUtf8(c.expected).endsWith('\n'))
      EXPECT_EQ(run.out.toStdString(), c.expected) << label;
    else
      EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.expected))) << label << ": " << run.out.toStdString();
  }
  const ProgramRun help = runProgram({QStringLiteral("--help")});
  for (const char* word : {"Usage:", "--help", "--version", "--quit-after-launch"})
    EXPECT_TRUE(help.out.contains(QString::fromUtf8(word))) << word;
  // Nothing was started: no log, no settings, no library appeared in the home.
  EXPECT_EQ(everythingBelow(home.path()), before);
}

TEST(CommandLine, AnUnknownSwitchIsNamedAndNothingStarts) {
  zvtest::ScopedHome home;
  const ProgramRun run = runProgram({QStringLiteral("--no-such-switch")}, QStringLiteral("offscreen"));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.contains(QStringLiteral("no-such-switch"))) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QStringLiteral("--help"))) << run.err.toStdString();
}

// On a terminal without a display (no window system named, none to reach), as a user starts it:
// an unknown switch is named, with exit status 2, before any window system is tried, and the
// window system's own switches are not taken for unknown ones.
TEST(CommandLine, SwitchesAreJudgedBeforeAnyWindowSystemIsTried) {
  zvtest::ScopedHome home;
  const struct {
    QStringList arguments;
    int exitCode;
    const char* named;  // the switch the message names; none: the program ran
  } cases[] = {
      {{QStringLiteral("--no-such-switch")}, 2, "'no-such-switch'"},
      {{QStringLiteral("-x"), QStringLiteral("/some/library.ZVphoto")}, 2, "'x'"},
      {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--bogus")}, 2, "'bogus'"},
      {{QStringLiteral("--platform"), QStringLiteral("offscreen"), QStringLiteral("-style=fusion"),
        QStringLiteral("-reverse"), QStringLiteral("--no-reopen"), QStringLiteral("--quit-after-launch")},
       0,
       nullptr},
  };
  for (const auto& c : cases) {
    const std::string label = c.arguments.join(' ').toStdString();
    const ProgramRun run = runProgram(c.arguments, QString());
    EXPECT_EQ(run.exitCode, c.exitCode) << label << ": " << run.err.toStdString();
    if (!c.named) continue;
    EXPECT_TRUE(run.err.contains(QStringLiteral("Unknown option ") + QLatin1String(c.named)))
        << label << ": " << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("zvphoto --help"))) << label;
    EXPECT_FALSE(run.err.contains(QStringLiteral("display"))) << label << ": " << run.err.toStdString();
  }
}
