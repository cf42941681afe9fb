#pragma once

// Builds the program's help document, an engine package (structure.xml, format.xml,
// document.txt, Images), from the topic sources in resources/help. The output depends only on
// the sources: bookmark GUIDs are derived from bookmark ids, so a rerun gives the same bytes.

#include <QByteArray>
#include <QString>

#include <map>

// The files of a package, by path relative to the package folder ("Images/window.png").
using HelpPackageFiles = std::map<QString, QByteArray>;

// Reads every topic source of sourceDir ("NN-name.txt", NN the topic number) and builds the
// package; NO with *error naming the file and line at fault.
bool GenerateHelpPackage(const QString& sourceDir, HelpPackageFiles* files, QString* error);

// Replaces the package folder at packagePath (its name must end in ".ZVwrite") with files.
bool WriteHelpPackage(const HelpPackageFiles& files, const QString& packagePath, QString* error);

// The GUID text of the bookmark with the given id.
QString HelpBookmarkGuid(const QString& id);
