#include "AppPaths.h"
#include "KXAlert.h"
#include "KXLogger.h"
#include "QNEngine.h"
#include "SingleInstance.h"
#include "ZPAppController.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>
#include <QUrl>

// Paths named on the command line or handed over by a later start, made absolute; switches
// (arguments beginning with "--") are not paths.
static QStringList mainPathsFrom(const QStringList& arguments) {
  QStringList paths;
  for (const QString& argument : arguments) {
    if (argument.startsWith(QStringLiteral("--"))) continue;
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    if (!path.isEmpty()) paths << QFileInfo(path).absoluteFilePath();
  }
  return paths;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  AppPaths::setApplicationIdentity();
  QGuiApplication::setDesktopFileName(QStringLiteral("zvphoto"));

  const QStringList arguments = QCoreApplication::arguments().mid(1);
  // Used by the launch test and by scripts: start, show the window, quit cleanly.
  const bool quitAfterLaunch = arguments.contains(QStringLiteral("--quit-after-launch"));
  // Holding Ctrl, Alt and Meta while the program starts has the same effect where the desktop
  // reports held keys to a starting program.
  KXDocumentAppDelegate::setReopenSuppressed(arguments.contains(QStringLiteral("--no-reopen")));
  const QStringList paths = mainPathsFrom(arguments);

  // A second start hands its paths to the running program and ends.
  SingleInstance single(QStringLiteral("zvphoto"));
  QString singleError;
  if (!single.claim(paths, &singleError)) return 0;
  if (!singleError.isEmpty()) LogString("Running alone: %@", singleError);

  // The framework starts and stops the text engine through these; it knows nothing of it.
  KXDocumentAppDelegate::ProgramHooks hooks;
  hooks.startEngine = [] { StartQuintorEngine(); };
  hooks.stopEngine = [] { StopQuintorEngine(); };
  KXDocumentAppDelegate::setProgramHooks(std::move(hooks));

  ZPAppController controller;
  controller.attachToApplication();
  QObject::connect(&single, &SingleInstance::filesReceived, &controller,
                   [&controller](const QStringList& received) { controller.acceptHandOver(mainPathsFrom(received)); });

  controller.applicationWillFinishLaunching();
  if (controller.launchFailed()) return controller.launchExitCode();
  if (!paths.isEmpty()) controller.applicationOpenFiles(paths);
  controller.applicationDidFinishLaunching();
  if (controller.launchFailed()) return controller.launchExitCode();

  if (quitAfterLaunch) {
    // Nobody is there to answer: questions get their last button ("Don't Save"), so nothing is written.
    KXAlert::setResponder(
        [](const KXAlertRequest& request, bool*) { return request.buttonStrings.size() >= 3 ? 2 : 0; });
    QTimer::singleShot(0, &controller, [&controller] { controller.terminate(); });
  }
  return app.exec();
}
