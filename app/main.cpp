#include "AppLaunch.h"
#include "AppPaths.h"
#include "KXMemory.h"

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
  QCommandLineOption noReopen{
      QStringLiteral("no-reopen"),
      QStringLiteral("Opens no library from the last session (as holding Ctrl, Alt and Meta does).")};
  QCommandLineOption quitAfterLaunch{
      QStringLiteral("quit-after-launch"),
      QStringLiteral("Starts, shows the window and quits again (for scripts and tests).")};

  void addTo(QCommandLineParser& parser) const {
    parser.setApplicationDescription(
        QStringLiteral("Zarvo Photo organises the photos on your computer where they lie."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(noReopen);
    parser.addOption(quitAfterLaunch);
    parser.addPositionalArgument(
        QStringLiteral("paths"),
        QStringLiteral("Libraries to open, or image files to add to the folder shown in the front library window."),
        QStringLiteral("[paths...]"));
  }
};

// The window system's own switches, which the application object takes out of the arguments
// before the program sees them (with one dash or two): those followed by a value (some also
// written "-name=value"), and those standing alone.
const char* const kWindowSystemSwitchesWithValue[] = {"platform",      "platformpluginpath",
                                                      "platformtheme", "plugin",
                                                      "qmljsdebugger", "qwindowgeometry",
                                                      "qwindowicon",   "qwindowtitle",
                                                      "session",       "display",
                                                      "geometry",      "icon",
                                                      "title",         "name",
                                                      "visual",        "style",
                                                      "stylesheet"};
const char* const kWindowSystemSwitchesWithEquals[] = {"qmljsdebugger=", "session=", "style=", "stylesheet="};
const char* const kWindowSystemSwitches[] = {"reverse", "testability", "widgetcount", "nograb",
                                             "dograb",  "sync",        "qdevel",      "qdebug"};

// The arguments without the window system's switches and their values.
QStringList withoutWindowSystemSwitches(const QStringList& arguments) {
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
      kept << argument;
      continue;
    }
    const QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    bool taken = false;
    for (const char* alone : kWindowSystemSwitches) taken = taken || name == QLatin1String(alone);
    for (const char* prefix : kWindowSystemSwitchesWithEquals) taken = taken || name.startsWith(QLatin1String(prefix));
    for (const char* withValue : kWindowSystemSwitchesWithValue) {
      if (taken || name != QLatin1String(withValue) || i + 1 >= arguments.size()) continue;
      ++i;
      taken = true;
    }
    if (!taken) kept << argument;
  }
  return kept;
}

void reportUnknownSwitch(const QCommandLineParser& parser) {
  std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()),
               qPrintable(QStringLiteral("Try \"zvphoto --help\" for the switches.\n")));
}

// The switches are judged, and --help and --version answered, before any window system is
// touched: on a terminal without a display they work, an unknown switch is named (instead of the
// window system failing first), and neither reaches a program that is already running. Answers
// the exit code, or -1 when the program is to start.
int answerWithoutWindow(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  MainOptions options;
  QCommandLineParser parser;
  options.addTo(parser);
  if (!parser.parse(withoutWindowSystemSwitches(arguments))) {
    reportUnknownSwitch(parser);
    return 2;
  }
  const bool help = parser.isSet(options.help);
  if (!help && !parser.isSet(options.version)) return -1;
  QCoreApplication core(argc, argv);
  AppPaths::setApplicationIdentity();
  const QString text = help ? parser.helpText()
                            : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                  QCoreApplication::applicationVersion() + QLatin1Char('\n');
  std::fputs(qPrintable(text), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  KeepLargeBlocksOutOfArenas();
  if (const int answered = answerWithoutWindow(argc, argv); answered >= 0) return answered;

  QApplication app(argc, argv);
  AppLaunch::identifyProgram();

  MainOptions options;
  QCommandLineParser parser;
  options.addTo(parser);
  if (!parser.parse(QCoreApplication::arguments())) {
    reportUnknownSwitch(parser);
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
