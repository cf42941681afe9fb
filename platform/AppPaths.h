#pragma once

#include <QString>

// The program's folders on a freedesktop system. Each getter answers the path; the ensure
// variants also create it (with parents) and answer false, filling error, when that fails.
namespace AppPaths {

inline constexpr const char* kOrganization = "Zarvosoft";
inline constexpr const char* kApplication = "Zarvo Photo";

QString makerFolder();      // $XDG_DATA_HOME/Zarvosoft, shared by all the maker's programs
QString supportFolder();    // $XDG_DATA_HOME/Zarvosoft/Zarvo Photo
QString cachesFolder();     // $XDG_CACHE_HOME/Zarvosoft/Zarvo Photo
QString logFolder();        // $XDG_STATE_HOME/Zarvosoft/Zarvo Photo
QString configFolder();     // $XDG_CONFIG_HOME/Zarvosoft
QString downloadsFolder();  // the user's Downloads folder (XDG user dirs), home when unknown
QString homeFolder();

// Names the running application: organisation, name and the program's version from the build.
void setApplicationIdentity();
QString programVersion();

bool ensureFolder(const QString& path, QString* error = nullptr);

}  // namespace AppPaths
