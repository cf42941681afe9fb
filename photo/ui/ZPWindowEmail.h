#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "ZPPictureRequest.h"

class ZPWindowContext;

// E-mailing the selected photos of one library window. The window owns it; the command table's
// rows of these commands run here. It sees the window through its context, and its format
// sheet reports back here.
class ZPWindowEmail {
 public:
  explicit ZPWindowEmail(ZPWindowContext& context);
  ZPWindowEmail(const ZPWindowEmail&) = delete;
  ZPWindowEmail& operator=(const ZPWindowEmail&) = delete;

  // The format sheet, then the selected photos as attachments of a new message in the user's
  // mail program: own files where they need no change, rendered copies (written on a worker,
  // with progress and Cancel) otherwise. Photos whose file is gone are left out and named.
  void emailPhotos();
  // The format sheet was confirmed: the copies are made and the message started.
  void emailFormatSheetFinished();
  // Starts the message with the attachments; the folder holds this message's own files.
  void sendEmail(const QStringList& paths, QString folder);

 private:
  // The copies of the pictures the model handed back, and the message.
  void emailPictures(const std::vector<ZPPictureRequest::Answer>& pictures);
  ZPWindowContext& m_context;
};
