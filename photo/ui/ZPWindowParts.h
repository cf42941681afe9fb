#pragma once

#include <memory>
#include <type_traits>

class ZPWindowContext;
class ZPWindowDetail;
class ZPWindowEmail;
class ZPWindowFiles;
class ZPWindowFind;
class ZPWindowFolders;
class ZPWindowImport;
class ZPWindowPasteboard;
class ZPWindowPhotos;
class ZPWindowPicture;
class ZPWindowPrint;
class ZPWindowSave;
class ZPWindowTrash;
class ZPWindowUndo;

// The parts of one library window, and their only owner. Each performs its own commands (a row of
// the command table names the part's member, and the row runs it on the part found here) and
// reaches the peers it works with through this. All are made here at once, each given the window's
// context and this, so no part depends on the order its peers were made in: a part looks a peer up
// when it acts, never while it is being made. They go in the reverse order: the history last, as
// the other parts register steps with it.
struct ZPWindowParts {
  explicit ZPWindowParts(ZPWindowContext& context);
  ~ZPWindowParts();
  ZPWindowParts(const ZPWindowParts&) = delete;
  ZPWindowParts& operator=(const ZPWindowParts&) = delete;

  // Made before the others, which register steps. Its records hold model objects: it is destroyed
  // before the library the window owns.
  std::unique_ptr<ZPWindowUndo> undo;
  std::unique_ptr<ZPWindowDetail> detail;
  std::unique_ptr<ZPWindowFind> find;
  std::unique_ptr<ZPWindowImport> import;
  std::unique_ptr<ZPWindowTrash> trash;
  std::unique_ptr<ZPWindowPrint> print;
  std::unique_ptr<ZPWindowSave> save;
  std::unique_ptr<ZPWindowEmail> email;
  std::unique_ptr<ZPWindowPasteboard> pasteboard;
  std::unique_ptr<ZPWindowFolders> folders;
  std::unique_ptr<ZPWindowPhotos> photos;
  std::unique_ptr<ZPWindowPicture> picture;
  std::unique_ptr<ZPWindowFiles> files;

  // The part of that class.
  template <typename Part>
  Part& of() const {
    if constexpr (std::is_same_v<Part, ZPWindowUndo>)
      return *undo;
    else if constexpr (std::is_same_v<Part, ZPWindowDetail>)
      return *detail;
    else if constexpr (std::is_same_v<Part, ZPWindowFind>)
      return *find;
    else if constexpr (std::is_same_v<Part, ZPWindowImport>)
      return *import;
    else if constexpr (std::is_same_v<Part, ZPWindowTrash>)
      return *trash;
    else if constexpr (std::is_same_v<Part, ZPWindowPrint>)
      return *print;
    else if constexpr (std::is_same_v<Part, ZPWindowSave>)
      return *save;
    else if constexpr (std::is_same_v<Part, ZPWindowEmail>)
      return *email;
    else if constexpr (std::is_same_v<Part, ZPWindowFolders>)
      return *folders;
    else if constexpr (std::is_same_v<Part, ZPWindowPhotos>)
      return *photos;
    else if constexpr (std::is_same_v<Part, ZPWindowPicture>)
      return *picture;
    else if constexpr (std::is_same_v<Part, ZPWindowFiles>)
      return *files;
    else {
      static_assert(std::is_same_v<Part, ZPWindowPasteboard>, "not a part of the library window");
      return *pasteboard;
    }
  }
};
