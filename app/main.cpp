#include "AppLaunch.h"
#include "AppPaths.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The program's switches; whatever else is named is a library or photo to open.
struct MainOptions {
  QCommandLineOption help{QStringList{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Shows this help and exits.")};
  QCommandLineOption version{QStringList{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Shows the version and exits.")};
  QCommandLineOption noReopen{QStringLiteral("no-reopen"),
                              QStringLiteral("Opens no library from the last session (as holding Ctrl, Alt and Meta does).")};
  QCommandLineOption quitAfterLaunch{QStringLiteral("quit-after-launch"),
                                     QStringLiteral("Starts, shows the window and quits again (for scripts and tests).")};

  void addTo(QCommandLineParser& parser) const {
    parser.setApplicationDescription(QStringLiteral("Zarvo Photo organises the photos on your computer where they lie."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(noReopen);
    parser.addOption(quitAfterLaunch);
    parser.addPositionalArgument(QStringLiteral("paths"), QStringLiteral("Libraries to open, or image files to add to the folder shown in the front library window."),
                                 QStringLiteral("[paths...]"));
  }
};

// --help and --version are answered before any window system is touched, so they work on a
// terminal without a display, and never reach a program that is already running. Answers the
// exit code, or -1 when the program is to start.
int answerWithoutWindow(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Only a whole argument counts (before a "--" that ends the switches): the window system's own
  // switches (-platform, -style ...) are still among the arguments here.
  bool help = false;
  bool version = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == QStringLiteral("--")) break;
    help = help || argument == QStringLiteral("-h") || argument == QStringLiteral("--help");
    version = version || argument == QStringLiteral("-v") || argument == QStringLiteral("--version");
  }
  if (!help && !version) return -1;
  QCoreApplication core(argc, argv);
  AppPaths::setApplicationIdentity();
  MainOptions options;
  QCommandLineParser parser;
  options.addTo(parser);
  const QString text = help ? parser.helpText()
                           : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                 QCoreApplication::applicationVersion() + QLatin1Char('\n');
  std::fputs(qPrintable(text), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = answerWithoutWindow(argc, argv); answered >= 0) return answered;

  QApplication app(argc, argv);
  AppLaunch::identifyProgram();

  MainOptions options;
  QCommandLineParser parser;
  options.addTo(parser);
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()),
                 qPrintable(QStringLiteral("Try \"zvphoto --help\" for the switches.\n")));
    return 2;
  }
  AppLaunch::Options launch;
  launch.noReopen = parser.isSet(options.noReopen);
  // Used by the launch test and by scripts: start, show the window, quit cleanly.
  launch.quitAfterLaunch = parser.isSet(options.quitAfterLaunch);
  launch.paths = AppLaunch::pathsFrom(parser.positionalArguments());
  AppLaunch program;
  if (const int exitCode = program.start(launch); exitCode >= 0) return exitCode;
  return app.exec();
}
