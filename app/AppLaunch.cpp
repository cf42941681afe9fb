#include "AppLaunch.h"

#include "AppPaths.h"
#include "KXAlert.h"
#include "KXLogger.h"
#include "KXQuintorHelpWC.h"
#include "QNEngine.h"
#include "SingleInstance.h"
#include "ZPAppController.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

void AppLaunch::identifyProgram() {
  AppPaths::setApplicationIdentity();
  QGuiApplication::setDesktopFileName(QStringLiteral("zvphoto"));
}

AppLaunch::AppLaunch() = default;

// The controller goes before the single-instance claim it listens to.
AppLaunch::~AppLaunch() {
  m_controller.reset();
  m_single.reset();
}

QStringList AppLaunch::pathsFrom(const QStringList& arguments) {
  QStringList paths;
  for (const QString& argument : arguments) {
    if (argument.startsWith(QStringLiteral("--"))) continue;
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    if (!path.isEmpty()) paths << QFileInfo(path).absoluteFilePath();
  }
  return paths;
}

int AppLaunch::start(const Options& options) {
  // Holding Ctrl, Alt and Meta while the program starts has the same effect where the desktop
  // reports held keys to a starting program.
  KXDocumentAppDelegate::setReopenSuppressed(options.noReopen);
  // A second start hands its paths to the running program and ends.
  m_single = std::make_unique<SingleInstance>(QStringLiteral("zvphoto"));
  QString singleError;
  if (!m_single->claim(options.paths, &singleError)) return 0;
  if (!singleError.isEmpty()) LogString("Running alone: %@", singleError);

  // The framework starts and stops the text engine and opens the help window through these; it
  // knows nothing of them.
  KXDocumentAppDelegate::ProgramHooks hooks;
  hooks.startEngine = [] { StartQuintorEngine(); };
  // At quit the program also stops taking requests of later starts: a start while it ends runs
  // on its own instead of handing its paths to a program that will not show them.
  hooks.stopEngine = [single = QPointer<SingleInstance>(m_single.get())] {
    StopQuintorEngine();
    if (single) single->stopListening();
  };
  hooks.openHelp = &KXQuintorHelpWC::displayHelpTopic;
  KXDocumentAppDelegate::setProgramHooks(std::move(hooks));

  m_controller = std::make_unique<ZPAppController>();
  ZPAppController* controller = m_controller.get();
  controller->attachToApplication();
  QObject::connect(m_single.get(), &SingleInstance::filesReceived, controller,
                   [controller](const QStringList& received) { controller->acceptHandOver(pathsFrom(received)); });

  controller->applicationWillFinishLaunching();
  if (controller->launchFailed()) return controller->launchExitCode();
  if (!options.paths.isEmpty()) controller->applicationOpenFiles(options.paths);
  controller->applicationDidFinishLaunching();
  if (controller->launchFailed()) return controller->launchExitCode();

  if (options.quitAfterLaunch) {
    // Nobody is there to answer: questions get their last button ("Don't Save"), so nothing is written.
    KXAlert::setResponder(
        [](const KXAlertRequest& request, bool*) { return request.buttonStrings.size() >= 3 ? 2 : 0; });
    QTimer::singleShot(0, controller, [controller] { controller->terminate(); });
  }
  return -1;
}
