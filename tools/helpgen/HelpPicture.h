#pragma once

// The pictures of the help document, drawn rather than stored so that the sources stay text.

#include <QByteArray>
#include <QString>

// PNG bytes of the named picture, or an empty array for an unknown name.
QByteArray HelpPictureBytes(const QString& name);
