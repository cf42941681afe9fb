/*
 * Builds every part of one library window in a single constructor. Undo, Detail, Trash, Pasteboard
 * and Photos also get the parts struct so they can reach their peers; the rest get only the
 * context.
 */
#include "ZPWindowParts.h"

#include "ZPWindowDetail.h"
#include "ZPWindowEmail.h"
#include "ZPWindowFiles.h"
#include "ZPWindowFind.h"
#include "ZPWindowFolders.h"
#include "ZPWindowImport.h"
#include "ZPWindowPasteboard.h"
#include "ZPWindowPhotos.h"
#include "ZPWindowPicture.h"
#include "ZPWindowPrint.h"
#include "ZPWindowSave.h"
#include "ZPWindowTrash.h"
#include "ZPWindowUndo.h"

// Members are built in the order they are declared, so a part that stores *this here would find
// later members still null until this initializer list ends.
ZPWindowParts::ZPWindowParts(ZPWindowContext& context)
    : undo(std::make_unique<ZPWindowUndo>(context, *this)),
      detail(std::make_unique<ZPWindowDetail>(context, *this)),
      find(std::make_unique<ZPWindowFind>(context)),
      import(std::make_unique<ZPWindowImport>(context)),
      trash(std::make_unique<ZPWindowTrash>(context, *this)),
      print(std::make_unique<ZPWindowPrint>(context)),
      save(std::make_unique<ZPWindowSave>(context)),
      email(std::make_unique<ZPWindowEmail>(context)),
      pasteboard(std::make_unique<ZPWindowPasteboard>(context, *this)),
      folders(std::make_unique<ZPWindowFolders>(context)),
      photos(std::make_unique<ZPWindowPhotos>(context, *this)),
      picture(std::make_unique<ZPWindowPicture>(context)),
      files(std::make_unique<ZPWindowFiles>(context)) {}

// Defined here, where every part's type is complete, because std::unique_ptr needs the full type
// to delete it.
ZPWindowParts::~ZPWindowParts() = default;
