#include "AppPaths.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStringList>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromLatin1(AppPaths::kOrganization));
  QCoreApplication::setApplicationName(QString::fromLatin1(AppPaths::kApplication));
  QGuiApplication::setDesktopFileName(QStringLiteral("zvphoto"));

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Zarvo Photo"));
  window.resize(1100, 720);
  auto* placeholder = new QLabel(&window);
  placeholder->setAlignment(Qt::AlignCenter);
  window.setCentralWidget(placeholder);

  QMenu* fileMenu = window.menuBar()->addMenu(QStringLiteral("&File"));
  QAction* quit = fileMenu->addAction(QStringLiteral("Quit"));
  quit->setShortcut(QKeySequence::Quit);
  QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);
  window.show();

  // Used by the launch test and by scripts: start, show the window, quit cleanly.
  if (QCoreApplication::arguments().contains(QStringLiteral("--quit-after-launch")))
    QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
