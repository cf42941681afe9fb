#pragma once

#include <type_traits>

class ZPWindowDetail;
class ZPWindowEmail;
class ZPWindowFind;
class ZPWindowImport;
class ZPWindowPasteboard;
class ZPWindowPrint;
class ZPWindowTrash;
class ZPWindowUndo;

// The parts of one library window. Each performs its own commands (a row of the command table
// names the part's member, and the row runs it on the part found here) and reaches the peers it
// works with through this. The window makes every part first and fills this in after, so no part
// depends on the order its peers were made in: a part looks a peer up when it acts, never while it
// is being made.
struct ZPWindowParts {
  ZPWindowUndo* undo = nullptr;
  ZPWindowDetail* detail = nullptr;
  ZPWindowFind* find = nullptr;
  ZPWindowImport* import = nullptr;
  ZPWindowTrash* trash = nullptr;
  ZPWindowPrint* print = nullptr;
  ZPWindowEmail* email = nullptr;
  ZPWindowPasteboard* pasteboard = nullptr;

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
    else if constexpr (std::is_same_v<Part, ZPWindowEmail>)
      return *email;
    else {
      static_assert(std::is_same_v<Part, ZPWindowPasteboard>, "not a part of the library window");
      return *pasteboard;
    }
  }
};
