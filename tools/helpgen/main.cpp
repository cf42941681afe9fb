// zvhelpdoc SOURCE_DIR PACKAGE [SEED]: writes the help package from its topic sources and, when
// asked, the document reader's fuzz seed (the package's three files joined by 0x1E).

#include "HelpDocumentGenerator.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3 && args.size() != 4) {
    std::fprintf(stderr, "usage: zvhelpdoc SOURCE_DIR PACKAGE.ZVwrite [SEED]\n");
    return 2;
  }
  HelpPackageFiles files;
  QString error;
  if (!GenerateHelpPackage(args[1], &files, &error) || !WriteHelpPackage(files, args[2], &error)) {
    std::fprintf(stderr, "zvhelpdoc: %s\n", qPrintable(error));
    return 1;
  }
  if (args.size() == 4) {
    QFile seed(args[3]);
    const QByteArray bytes = files[QStringLiteral("structure.xml")] + '\x1e' + files[QStringLiteral("format.xml")] +
                             '\x1e' + files[QStringLiteral("document.txt")];
    if (!seed.open(QIODevice::WriteOnly) || seed.write(bytes) != bytes.size()) {
      std::fprintf(stderr, "zvhelpdoc: %s: %s\n", qPrintable(args[3]), qPrintable(seed.errorString()));
      return 1;
    }
  }
  std::printf("zvhelpdoc: wrote %d files to %s\n", int(files.size()), qPrintable(args[2]));
  return 0;
}
