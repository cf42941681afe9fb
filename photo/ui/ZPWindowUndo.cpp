// The library window's undo: records snapshot the part of the model a command is about to change,
// and undo and redo swap the snapshot with the live part, so one record serves both directions.
// Each kind keeps its own state type in the record, so a kind's code can only reach its own part.

#include "ZPWindowUndo.h"

#include "ZPWindowContext.h"
#include "ZPWindowParts.h"
#include "ZPWindowSave.h"

#include "ZPFileRef.h"
#include "ZPFolder.h"
#include "ZPGroup.h"
#include "ZPIndexSet.h"
#include "ZPLibrary.h"
#include "ZPLibraryTree.h"
#include "ZPPhoto.h"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace {

// A photo's own settings that steps change and undo gives back. The file reference is not among
// them: no step changes it, and a file found again meanwhile must not be lost by an undo.
struct ZPUndoPhotoSettings {
  QString caption;
  std::vector<qint64> keywords;
  QRectF crop;
  QSizeF cropSource;
  int cropOrientation = 0;
  bool marked = false;
  ZPEffectChain filters;
  // When the crop and effects last fitted the photo's file (ZPFileRef::stampNow).
  quint64 fittedAt = 0;
};

ZPUndoPhotoSettings UndoSettingsOf(const ZPPhoto& photo) {
  return {photo.caption(),         photo.keywords(), photo.cropRect(),    photo.cropSource(),
          photo.cropOrientation(), photo.isMarked(), photo.filterDicts(), photo.fittedAt()};
}

// Saved settings are given back to the file as it is now: a save over it that landed since took
// the crop (made on the old picture) and the effects it holds, and a crop cut on a picture of
// another size than the file holds now (another program changed it since) covers the same part
// of the new one. Answers whether the crop had to be fitted to the picture.
bool UndoFitSettings(const ZPPhoto& photo, ZPUndoPhotoSettings& settings) {
  const std::shared_ptr<ZPFileRef>& ref = photo.fileRef();
  if (!ref) return false;
  ref->fitRecorded(photo.guid(), settings.fittedAt, settings.crop, settings.filters);
  const QSizeF picture = ref->knownPhotoSize();
  if (settings.crop.isEmpty() || picture.isEmpty()) {
    if (settings.crop.isEmpty()) settings.cropSource = QSizeF();
    return false;
  }
  // The crop turns with the file's orientation only once that is known.
  const int orientation = photo.fileOrientation();
  if (orientation == 0 && settings.cropOrientation != 0) return false;
  const QRectF fitted =
      ZPPhoto::cropOnPicture(photo.cropFacts(settings.crop, settings.cropSource, settings.cropOrientation, picture));
  const bool changed = fitted != settings.crop;
  settings.crop = fitted;
  settings.cropSource = fitted.isEmpty() ? QSizeF() : picture;
  if (orientation != 0) settings.cropOrientation = orientation;
  return changed;
}

// Exchanges the photo's settings with the saved ones. Undo and redo exchange settings rather than
// photo objects, so a photo keeps its identity in the tree: steps that share unchanged photos
// stay right whatever later steps did to them, and views holding the photo keep it.
void UndoApplySettings(ZPPhoto& photo, ZPUndoPhotoSettings&& settings) {
  photo.setCaption(settings.caption);
  photo.setKeywords(std::move(settings.keywords));
  photo.setCropRect(settings.crop, settings.cropSource, settings.cropOrientation);
  photo.setMarked(settings.marked);
  photo.setFilterDicts(std::move(settings.filters));
  photo.setFittedAt(settings.fittedAt);
}

// Answers whether the saved crop had to be fitted to the file's picture.
bool UndoSwapSettings(ZPPhoto& photo, ZPUndoPhotoSettings& saved) {
  ZPUndoPhotoSettings live = UndoSettingsOf(photo);
  const bool fitted = UndoFitSettings(photo, saved);
  const bool rendering = live.crop != saved.crop || live.filters != saved.filters;
  UndoApplySettings(photo, std::move(saved));
  saved = std::move(live);
  if (rendering) photo.updateForFilters();
  return fitted;
}

// The container a step changes. The GUID names the live object, so an undo after the model was
// rebuilt still finds it; the weak reference only decides between objects that share a GUID (a
// damaged catalogue can hold one GUID twice), so an undo never swaps another container's contents.
struct ZPUndoContainerRef {
  QString guid;
  std::weak_ptr<ZPGroup> live;
};

// What each kind saves; undo and redo exchange it with the live part.
// kUndoPhoto: a copy of the photo holding its settings, the live photo and the folder holding it.
struct ZPUndoPhotoState {
  ZPUndoContainerRef container;
  std::shared_ptr<ZPPhoto> copy;
  std::weak_ptr<ZPPhoto> live;
};
// kUndoAllGroupsDeep and kUndoAllGroupsShallow: the library's group list (deep: each group with a
// copy of its whole folder tree).
struct ZPUndoGroupsState {
  ZPGroupList groups;
};
// kUndoContainerFolders: copies of the container's folders.
struct ZPUndoFoldersState {
  ZPUndoContainerRef container;
  ZPFolderList folders;
};
// kUndoFolderPhotos: the folder's photos (the same objects, in the order of the time) and the
// settings of the photos the command changes (all photos unless it named them).
struct ZPUndoFolderPhotosState {
  ZPUndoContainerRef container;
  ZPPhotoList photos;
  std::vector<std::pair<std::shared_ptr<ZPPhoto>, ZPUndoPhotoSettings>> savedSettings;
};
// kUndoContainer: a copy of the container's own fields; undo puts the copy into the tree and keeps
// the object it replaced for the redo.
struct ZPUndoContainerState {
  ZPUndoContainerRef container;
  std::shared_ptr<ZPGroup> copy;
};
// In the order of UndoKind: a record's kind is its index.
using ZPUndoState = std::variant<ZPUndoPhotoState, ZPUndoGroupsState, ZPUndoFoldersState, ZPUndoGroupsState,
                                 ZPUndoFolderPhotosState, ZPUndoContainerState>;
static_assert(std::variant_size_v<ZPUndoState> == std::variant_size_v<ZPWindowUndo::UndoStep>);

// One record: the kind's own state, and what every kind keeps: the shown folder and its selection
// as the step was taken, and the library's changed state on the step's other side.
struct ZPUndoRecord : KXUndoData {
  ZPUndoState state;
  QString shownFolderGuid;
  std::optional<ZPIndexSet> shownSelection;
  // The changed state on the other side of the step (before it, while it is applied), and the
  // generation the step left the library in: giving the step back restores that state only when
  // nothing else changed since, by whatever route, with or without a step of its own.
  KXDocument::ChangeMark otherSide;
  quint64 leftAt = 0;
  // The step's change is in the model (the record is on the undo side); undone, it is on the
  // redo side, and a file written meanwhile was written without it.
  bool applied = true;
};

// The library's changed state goes back to what the record took, and the record takes the other
// (so redo restores it). Any change since the step left the library (a group collapsed, a file
// renamed, a save over one of its files) keeps it changed: that change is not the step's to take.
void UndoRestoreDirty(ZPLibrary* lib, ZPUndoRecord& record) {
  if (!lib) return;
  const KXDocument::ChangeMark now = lib->changeMark();
  lib->restoreChangeMark(record.leftAt, record.otherSide);
  record.otherSide = now;
  record.leftAt = lib->changeGeneration();
}

// The container the record's kind changes; null for the group list.
const ZPUndoContainerRef* UndoContainerOf(const ZPUndoState& state) {
  return std::visit(
      [](const auto& saved) -> const ZPUndoContainerRef* {
        if constexpr (requires { saved.container; })
          return &saved.container;
        else
          return nullptr;
      },
      state);
}

// A container of the tree and the container holding it (null: the library's group list).
struct ZPUndoPlace {
  std::shared_ptr<ZPGroup> item;
  ZPGroup* holder = nullptr;
};

template <typename Visit>
void UndoWalkFolders(const ZPFolderList& folders, ZPGroup* holder, const Visit& visit) {
  for (const std::shared_ptr<ZPFolder>& folder : folders) {
    visit(ZPUndoPlace{folder, holder});
    UndoWalkFolders(folder->folders(), folder.get(), visit);
  }
}

template <typename Visit>
void UndoWalkTree(ZPLibrary* library, const Visit& visit) {
  if (!library) return;
  for (const std::shared_ptr<ZPGroup>& group : library->groups()) {
    visit(ZPUndoPlace{group, nullptr});
    UndoWalkFolders(group->folders(), group.get(), visit);
  }
}

// The live container with the GUID: the remembered object when it is still in the tree, else the
// only container carrying the GUID. None when it is gone or ambiguous.
std::optional<ZPUndoPlace> UndoFindContainer(ZPLibrary* library, const QString& guid,
                                             const std::weak_ptr<ZPGroup>& expected) {
  std::vector<ZPUndoPlace> found;
  UndoWalkTree(library, [&](const ZPUndoPlace& place) {
    if (place.item->guid() == guid) found.push_back(place);
  });
  const std::shared_ptr<ZPGroup> wanted = expected.lock();
  for (const ZPUndoPlace& place : found)
    if (place.item == wanted) return place;
  if (found.size() == 1) return found.front();
  return std::nullopt;
}

ZPUndoContainerRef UndoRefTo(ZPLibrary* library, const ZPGroup* container) {
  ZPUndoContainerRef ref{container->guid(), {}};
  UndoWalkTree(library, [&](const ZPUndoPlace& place) {
    if (place.item.get() == container) ref.live = place.item;
  });
  return ref;
}

// Each folder's parent is the container holding it. Swaps put copies into the tree whose
// subfolders still name the object the copy replaced; without this a later delete, move or
// extract would act on a container outside the tree.
void UndoRelinkParents(ZPLibrary* library) {
  UndoWalkTree(library, [](const ZPUndoPlace& place) {
    if (place.holder) static_cast<ZPFolder*>(place.item.get())->setParent(place.holder);
  });
}

// A copy of the container's folder tree: every folder replaced by a copy whose parent is the
// copied parent.
void UndoDeepCopyFolders(ZPGroup& copy) {
  for (std::shared_ptr<ZPFolder>& folder : copy.folders()) {
    auto folderCopy = std::static_pointer_cast<ZPFolder>(folder->copy());
    folderCopy->setParent(&copy);
    UndoDeepCopyFolders(*folderCopy);
    folder = folderCopy;
  }
}

// Whether a photo's settings are those saved: what the catalogue holds of them (when they last
// fitted the file is no setting of the user's).
bool UndoSameSettings(const ZPUndoPhotoSettings& saved, const ZPPhoto& live) {
  return saved.caption == live.caption() && saved.keywords == live.keywords() && saved.crop == live.cropRect() &&
         saved.cropSource == live.cropSource() && saved.cropOrientation == live.cropOrientation() &&
         saved.marked == live.isMarked() && saved.filters == live.filterDicts();
}

bool UndoSameContainer(const ZPGroup& saved, const ZPGroup& live, bool deep);

// Whether each container of a list holds what its copy in the saved list held, in the same order.
template <typename List>
bool UndoSameCopies(const List& saved, const List& live, bool deep) {
  if (saved.size() != live.size()) return false;
  for (std::size_t i = 0; i < saved.size(); ++i)
    if (!saved[i] || !live[i] || !UndoSameContainer(*saved[i], *live[i], deep)) return false;
  return true;
}

// Whether a folder list holds what its saved form held: the same folders (deep: copies of them,
// each holding what the folder holds) in the same order.
bool UndoSameFolders(const ZPFolderList& saved, const ZPFolderList& live, bool deep) {
  return deep ? UndoSameCopies(saved, live, true) : saved == live;
}

// Whether a container holds what its copy held: its own fields, the same photos in the same order
// and its folders.
bool UndoSameContainer(const ZPGroup& saved, const ZPGroup& live, bool deep) {
  if (saved.guid() != live.guid() || saved.name() != live.name() || saved.groupType() != live.groupType() ||
      saved.isClosed() != live.isClosed() || saved.isFolder() != live.isFolder())
    return false;
  if (saved.isFolder() && static_cast<const ZPFolder&>(saved).photos() != static_cast<const ZPFolder&>(live).photos())
    return false;
  return UndoSameFolders(saved.folders(), live.folders(), deep);
}

// Whether the part of the model a record saved is as it was when the record was taken.
bool UndoRecordMatchesLive(ZPLibrary* lib, const ZPUndoRecord& record) {
  // A photo's step needs no look through the tree (it is asked at every step of a slider).
  std::shared_ptr<ZPGroup> container;
  const ZPUndoContainerRef* ref = UndoContainerOf(record.state);
  if (ref && record.state.index() != ZPWindowUndo::kUndoPhoto) {
    const std::optional<ZPUndoPlace> place = UndoFindContainer(lib, ref->guid, ref->live);
    if (!place) return false;
    container = place->item;
  }
  switch (record.state.index()) {
    case ZPWindowUndo::kUndoPhoto: {
      const ZPUndoPhotoState& saved = std::get<ZPWindowUndo::kUndoPhoto>(record.state);
      const std::shared_ptr<ZPPhoto> live = saved.live.lock();
      return saved.copy && live && UndoSameSettings(UndoSettingsOf(*saved.copy), *live);
    }
    case ZPWindowUndo::kUndoAllGroupsDeep:
    case ZPWindowUndo::kUndoAllGroupsShallow: {
      const bool deep = record.state.index() == ZPWindowUndo::kUndoAllGroupsDeep;
      const ZPGroupList& saved = deep ? std::get<ZPWindowUndo::kUndoAllGroupsDeep>(record.state).groups
                                      : std::get<ZPWindowUndo::kUndoAllGroupsShallow>(record.state).groups;
      return UndoSameCopies(saved, lib->groups(), deep);
    }
    case ZPWindowUndo::kUndoContainerFolders: {
      // Copies of the folders, each holding the live subfolders.
      return UndoSameCopies(std::get<ZPWindowUndo::kUndoContainerFolders>(record.state).folders, container->folders(),
                            false);
    }
    case ZPWindowUndo::kUndoFolderPhotos: {
      const ZPUndoFolderPhotosState& saved = std::get<ZPWindowUndo::kUndoFolderPhotos>(record.state);
      if (!container->isFolder() || static_cast<const ZPFolder&>(*container).photos() != saved.photos) return false;
      return std::all_of(saved.savedSettings.begin(), saved.savedSettings.end(),
                         [](const auto& entry) { return entry.first && UndoSameSettings(entry.second, *entry.first); });
    }
    case ZPWindowUndo::kUndoContainer: {
      const ZPUndoContainerState& saved = std::get<ZPWindowUndo::kUndoContainer>(record.state);
      return saved.copy && UndoSameContainer(*saved.copy, *container, false);
    }
    default:
      return false;
  }
}

}  // namespace

ZPWindowUndo::ZPWindowUndo(ZPWindowContext& context, const ZPWindowParts& parts) : m_context(context), m_parts(parts) {
  m_manager.setDelegate(this);
  m_manager.setCapacity(50);
  m_manager.setBufferSize(48);
}

QString ZPWindowUndo::undoNameText(qint32 name) {
  static const char* const names[] = {
      "Add Folder",   "Add Group",    "Add Photo", "Add Search Results", "Crop",         "Cut",        "Delete Folder",
      "Delete Group", "Delete Photo", "Mark",      "Move Folder",        "Move Group",   "Move Photo", "Paste",
      "Caption",      "Effects",      "Keywords",  "Rename Folder",      "Rename Group", "Sort Folder"};
  if (name < 0 || name >= qint32(std::size(names))) return {};
  return QString::fromLatin1(names[name]);
}

// A step's kind is its index in UndoStep.
template <ZPWindowUndo::UndoKind kind, typename Step>
constexpr bool kUndoStepOfKind = std::is_same_v<std::variant_alternative_t<kind, ZPWindowUndo::UndoStep>, Step>;
static_assert(kUndoStepOfKind<ZPWindowUndo::kUndoPhoto, ZPWindowUndo::UndoPhoto> &&
              kUndoStepOfKind<ZPWindowUndo::kUndoAllGroupsDeep, ZPWindowUndo::UndoAllGroupsDeep> &&
              kUndoStepOfKind<ZPWindowUndo::kUndoContainerFolders, ZPWindowUndo::UndoContainerFolders> &&
              kUndoStepOfKind<ZPWindowUndo::kUndoAllGroupsShallow, ZPWindowUndo::UndoAllGroupsShallow> &&
              kUndoStepOfKind<ZPWindowUndo::kUndoFolderPhotos, ZPWindowUndo::UndoFolderPhotos> &&
              kUndoStepOfKind<ZPWindowUndo::kUndoContainer, ZPWindowUndo::UndoContainer>);

// A photo still being written waits before its crop or effects change.
bool ZPWindowUndo::mayEditPicture(const ZPPhoto& photo) const { return m_parts.save->mayEditPicture(photo); }

// The undo manager hands the step back to the delegate untyped; it is always an UndoStep.
bool ZPWindowUndo::picturesMayChange(const UndoStep& step, UndoName name) const {
  if (name != kCrop && name != kEffects) return true;
  if (const auto* one = std::get_if<UndoPhoto>(&step)) return !one->photo || mayEditPicture(*one->photo);
  if (const auto* some = std::get_if<UndoFolderPhotos>(&step)) {
    const ZPPhotoList* photos = some->changing ? some->changing : some->folder ? &some->folder->photos() : nullptr;
    // One answer for the step: the wait shows once.
    return !photos || std::all_of(photos->begin(), photos->end(), [this](const std::shared_ptr<ZPPhoto>& photo) {
      return !photo || mayEditPicture(*photo);
    });
  }
  return true;
}

bool ZPWindowUndo::registerUndo(UndoStep step, ZPWindowUndo::UndoName name) {
  if (name < 0 || name >= kUndoAlreadyRegistered) return false;
  if (!picturesMayChange(step, name)) return false;
  return m_manager.setUndoAction(qint32(step.index()), name, &step);
}

bool ZPWindowUndo::registerFolderPhotosUndo(ZPWindowUndo::UndoName name, ZPFolder* folder,
                                            const ZPPhotoList& changing) {
  return registerUndo(UndoFolderPhotos{folder, &changing}, name);
}

bool ZPWindowUndo::registerUndoInGroup(std::uint32_t undoID, ZPWindowUndo::UndoName name, ZPFolder* folder) {
  if (name < 0 || name >= kUndoAlreadyRegistered) return false;
  UndoStep step = UndoFolderPhotos{folder};
  return m_manager.setUndoID(undoID, kUndoFolderPhotos, name, &step);
}

bool ZPWindowUndo::recordEffectsChange(const std::shared_ptr<ZPPhoto>& photo, bool joinsCurrent) {
  if (!photo) return false;
  // A change joining the step before it (a slider being dragged) waits as well.
  if (!picturesMayChange(UndoPhoto{photo.get()}, kEffects)) return false;
  if (joinsCurrent && m_manager.okToGroup()) {
    qint32 kind = -1;
    qint32 name = -1;
    const auto* record = static_cast<const ZPUndoRecord*>(m_manager.dataForCurrentUndoAction(&kind, &name));
    const auto* saved = record ? std::get_if<kUndoPhoto>(&record->state) : nullptr;
    if (saved && kind == kUndoPhoto && name == kEffects && saved->copy && saved->copy->guid() == photo->guid() &&
        saved->live.lock() == photo)
      return true;
  }
  return registerUndo(UndoPhoto{photo.get()}, kEffects);
}

bool ZPWindowUndo::withdrawIfUnchanged() {
  ZPLibrary* lib = m_context.library();
  const auto* record = static_cast<const ZPUndoRecord*>(m_manager.dataForCurrentUndoAction(nullptr, nullptr));
  if (!lib || !record || !UndoRecordMatchesLive(lib, *record)) return false;
  return m_manager.popUndo();
}

bool ZPWindowUndo::setUndoAction(qint32 action, qint32, std::unique_ptr<KXUndoData>& data, void* context) {
  ZPLibrary* lib = m_context.library();
  const auto* step = static_cast<const UndoStep*>(context);
  if (!lib || !step || qint32(step->index()) != action) return false;
  auto record = std::make_unique<ZPUndoRecord>();
  switch (action) {
    case kUndoPhoto: {
      ZPPhoto* photo = std::get<UndoPhoto>(*step).photo;
      if (!photo) return false;
      // The folder holding the photo: the grid's folder when it does, else wherever it lies (the
      // detail photo need not be in the grid's folder).
      ZPFolder* folder = m_context.shownFolder();
      auto holds = [photo](const ZPFolder* f) {
        return f && std::any_of(f->photos().begin(), f->photos().end(),
                                [photo](const std::shared_ptr<ZPPhoto>& p) { return p.get() == photo; });
      };
      if (!holds(folder)) folder = ZPLibraryTree::folderForPhoto(m_context.library(), photo);
      if (!holds(folder)) return false;
      ZPUndoPhotoState& saved = record->state.emplace<kUndoPhoto>();
      for (const std::shared_ptr<ZPPhoto>& p : folder->photos())
        if (p.get() == photo) saved.live = p;
      saved.copy = photo->copy();
      if (!saved.copy) return false;
      saved.container = UndoRefTo(lib, folder);
      break;
    }
    case kUndoAllGroupsDeep: {
      ZPUndoGroupsState& saved = record->state.emplace<kUndoAllGroupsDeep>();
      for (const std::shared_ptr<ZPGroup>& group : lib->groups()) {
        std::shared_ptr<ZPGroup> copy = group->copy();
        UndoDeepCopyFolders(*copy);
        saved.groups.push_back(copy);
      }
      break;
    }
    case kUndoAllGroupsShallow: {
      ZPUndoGroupsState& saved = record->state.emplace<kUndoAllGroupsShallow>();
      for (const std::shared_ptr<ZPGroup>& group : lib->groups()) saved.groups.push_back(group->copy());
      break;
    }
    case kUndoContainerFolders: {
      ZPGroup* container = std::get<UndoContainerFolders>(*step).container;
      if (!container) return false;
      ZPUndoFoldersState& saved = record->state.emplace<kUndoContainerFolders>();
      for (const std::shared_ptr<ZPFolder>& folder : container->folders())
        saved.folders.push_back(std::static_pointer_cast<ZPFolder>(folder->copy()));
      saved.container = UndoRefTo(lib, container);
      break;
    }
    case kUndoFolderPhotos: {
      const UndoFolderPhotos& folderStep = std::get<UndoFolderPhotos>(*step);
      ZPFolder* folder = folderStep.folder;
      if (!folder) return false;
      ZPUndoFolderPhotosState& saved = record->state.emplace<kUndoFolderPhotos>();
      saved.photos = folder->photos();
      const ZPPhotoList& changing = folderStep.changing ? *folderStep.changing : folder->photos();
      std::unordered_set<const ZPPhoto*> seen;
      saved.savedSettings.reserve(changing.size());
      for (const std::shared_ptr<ZPPhoto>& photo : changing)
        if (photo && seen.insert(photo.get()).second) saved.savedSettings.emplace_back(photo, UndoSettingsOf(*photo));
      saved.container = UndoRefTo(lib, folder);
      break;
    }
    case kUndoContainer: {
      ZPGroup* container = std::get<UndoContainer>(*step).container;
      if (!container) return false;
      ZPUndoContainerState& saved = record->state.emplace<kUndoContainer>();
      saved.copy = container->copy();
      if (!saved.copy) return false;
      saved.container = UndoRefTo(lib, container);
      break;
    }
    default:
      return false;
  }
  if (const std::shared_ptr<ZPFolder>& shown = m_context.sharedShownFolder()) {
    record->shownFolderGuid = shown->guid();
    ZPIndexSet selection;
    for (std::size_t index : m_context.selectedIndexes()) selection.addIndex(index);
    record->shownSelection = selection;
  }
  record->otherSide = lib->changeMark();
  lib->markChanged();
  record->leftAt = lib->changeGeneration();
  data = std::move(record);
  return true;
}

bool ZPWindowUndo::coalesceUndoAction(qint32 action, qint32 descriptor, KXUndoData* data, void* context) {
  const auto* record = static_cast<const ZPUndoRecord*>(data);
  const auto* step = static_cast<const UndoStep*>(context);
  if (!record || !step) return false;
  const auto* container = std::get_if<UndoContainer>(step);
  const auto* savedContainer = std::get_if<kUndoContainer>(&record->state);
  if (action == kUndoContainer && savedContainer && savedContainer->copy && container && container->container)
    return container->container->guid() == savedContainer->copy->guid();
  const auto* photo = std::get_if<UndoPhoto>(step);
  const auto* savedPhoto = std::get_if<kUndoPhoto>(&record->state);
  if (action == kUndoPhoto && savedPhoto && savedPhoto->copy && photo && photo->photo &&
      (descriptor == kCrop || descriptor == kCaption || descriptor == kKeywords))
    return photo->photo->guid() == savedPhoto->copy->guid();
  return false;
}

void ZPWindowUndo::didPopUndoAction(qint32, qint32, KXUndoData* data) {
  if (auto* record = static_cast<ZPUndoRecord*>(data)) UndoRestoreDirty(m_context.library(), *record);
}

QString ZPWindowUndo::undoActionName(qint32 descriptor, const KXUndoData*) { return undoNameText(descriptor); }

bool ZPWindowUndo::undoOrRedo(qint32* action, qint32, std::unique_ptr<KXUndoData>& data, bool isRedo) {
  ZPLibrary* lib = m_context.library();
  auto* record = static_cast<ZPUndoRecord*>(data.get());
  if (!lib || !record || !action || *action != qint32(record->state.index())) return false;
  const qint32 kind = *action;
  ZPGroup* target = nullptr;
  std::shared_ptr<ZPPhoto> restoredPhoto;

  // 1. The swap. A record whose objects are gone (or ambiguous) answers false, which clears
  // the history: nothing else is touched.
  std::optional<ZPUndoPlace> place;
  if (const ZPUndoContainerRef* container = UndoContainerOf(record->state)) {
    place = UndoFindContainer(lib, container->guid, container->live);
    if (!place) return false;
    target = place->item.get();
  }
  switch (kind) {
    case kUndoPhoto: {
      ZPUndoPhotoState& state = std::get<kUndoPhoto>(record->state);
      if (!target->isFolder() || !state.copy) return false;
      ZPPhotoList& photos = static_cast<ZPFolder*>(target)->photos();
      std::vector<std::size_t> matches;
      for (std::size_t i = 0; i < photos.size(); ++i)
        if (photos[i]->guid() == state.copy->guid()) matches.push_back(i);
      const std::shared_ptr<ZPPhoto> wanted = state.live.lock();
      std::optional<std::size_t> at;
      for (std::size_t i : matches)
        if (photos[i] == wanted) at = i;
      if (!at && matches.size() == 1) at = matches.front();
      if (!at) return false;
      restoredPhoto = photos[*at];
      // The photo stays in its place and takes the saved settings; the copy keeps the others.
      ZPUndoPhotoSettings saved = UndoSettingsOf(*state.copy);
      if (UndoSwapSettings(*restoredPhoto, saved)) lib->newChangeGeneration();
      UndoApplySettings(*state.copy, std::move(saved));
      restoredPhoto->updateForFilters();
      break;
    }
    case kUndoAllGroupsDeep:
      std::swap(lib->groups(), std::get<kUndoAllGroupsDeep>(record->state).groups);
      break;
    case kUndoAllGroupsShallow:
      std::swap(lib->groups(), std::get<kUndoAllGroupsShallow>(record->state).groups);
      break;
    case kUndoContainerFolders:
      std::swap(target->folders(), std::get<kUndoContainerFolders>(record->state).folders);
      break;
    case kUndoFolderPhotos: {
      if (!target->isFolder()) return false;
      ZPUndoFolderPhotosState& state = std::get<kUndoFolderPhotos>(record->state);
      ZPPhotoList& photos = static_cast<ZPFolder*>(target)->photos();
      std::swap(photos, state.photos);
      for (auto& [photo, settings] : state.savedSettings)
        if (UndoSwapSettings(*photo, settings)) lib->newChangeGeneration();
      break;
    }
    case kUndoContainer: {
      ZPUndoContainerState& state = std::get<kUndoContainer>(record->state);
      if (!state.copy || state.copy->isFolder() != target->isFolder()) return false;
      std::shared_ptr<ZPGroup> live = place->item;
      if (place->holder) {
        for (std::shared_ptr<ZPFolder>& slot : place->holder->folders())
          if (slot == live) slot = std::static_pointer_cast<ZPFolder>(state.copy);
      } else {
        for (std::shared_ptr<ZPGroup>& slot : lib->groups())
          if (slot == live) slot = state.copy;
      }
      target = state.copy.get();
      state.container.live = state.copy;
      state.copy = live;
      break;
    }
    default:
      return false;
  }
  UndoRelinkParents(lib);
  // Photos back in the tree (a deleted photo, a folder's) were kept out of it while a save over
  // their file may have landed: each is fitted to its file as it is now.
  UndoWalkTree(lib, [](const ZPUndoPlace& place) {
    if (place.item->isFolder())
      for (const std::shared_ptr<ZPPhoto>& photo : static_cast<ZPFolder*>(place.item.get())->photos())
        ZPPhoto::fitToFile(photo);
  });

  // 2. The dirty flag goes back to what it was before the step; the step remembers the other.
  UndoRestoreDirty(lib, *record);
  record->applied = isRedo;

  // 3. What the window shows afterwards.
  Q_EMIT swapped(Refind(lib));
  std::optional<ZPIndexSet> reselect;
  if (!isRedo && !record->shownFolderGuid.isEmpty()) {
    if (ZPGroup* shown = ZPLibraryTree::findContainerByGuid(m_context.library(), record->shownFolderGuid)) {
      target = shown;
      reselect = record->shownSelection;
    }
  }

  // 4. The display.
  if (kind == kUndoPhoto || kind == kUndoFolderPhotos) {
    if (target) {
      m_context.resetList(target);
      if (kind == kUndoPhoto && target->isFolder() && restoredPhoto) {
        const ZPPhotoList& photos = static_cast<ZPFolder*>(target)->photos();
        const auto it = std::find(photos.begin(), photos.end(), restoredPhoto);
        if (it != photos.end()) {
          ZPIndexSet one;
          one.addIndex(quint64(it - photos.begin()));
          m_context.selectInGrid(one);
          m_context.postSelectionChange(restoredPhoto);
          return true;
        }
      }
    }
  } else {
    m_context.resetList(target);
    Q_EMIT structureSwapped();
  }
  if (reselect) m_context.selectInGrid(*reselect);
  m_context.postSelectionChange(m_context.detailPhoto());
  return true;
}

ZPWindowUndo::Refind::Refind(ZPLibrary* library) {
  UndoWalkTree(library, [&](const ZPUndoPlace& place) {
    m_inTree.insert(place.item.get());
    if (place.item->isFolder()) m_byGuid.emplace(place.item->guid(), std::static_pointer_cast<ZPFolder>(place.item));
  });
}

std::shared_ptr<ZPFolder> ZPWindowUndo::Refind::folder(const std::shared_ptr<ZPFolder>& folder) const {
  if (!folder || m_inTree.count(folder.get())) return folder;
  const auto it = m_byGuid.find(folder->guid());
  return it == m_byGuid.end() ? nullptr : it->second;
}

void ZPWindowUndo::Refind::folders(std::vector<std::shared_ptr<ZPFolder>>& list) const {
  for (std::shared_ptr<ZPFolder>& item : list) item = folder(item);
  std::erase(list, nullptr);
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

std::shared_ptr<ZPPhoto> ZPWindowUndo::Refind::photo(const std::shared_ptr<ZPPhoto>& photo) const {
  if (!photo) return nullptr;
  std::shared_ptr<ZPPhoto> found;
  const QString guid = photo->guid();
  for (const auto& [key, folder] : m_byGuid) {
    for (const std::shared_ptr<ZPPhoto>& p : folder->photos()) {
      if (p == photo) {
        found = p;
        break;
      }
      if (!found && p->guid() == guid) found = p;
    }
    if (found == photo) break;
  }
  return found;
}

// Undoing or redoing a crop or effects step is an edit of the photo's picture like any other: it
// waits while the photo's own file is being written (a redo made then would be wiped when the
// file lands, the file holding what the photo showed at the save).
bool ZPWindowUndo::nextStepMayRun(bool redo) {
  qint32 kind = -1, name = -1;
  const auto* record = static_cast<const ZPUndoRecord*>(m_manager.dataForNextStep(redo, &kind, &name));
  if (!record || (name != kCrop && name != kEffects)) return true;
  if (const auto* one = std::get_if<kUndoPhoto>(&record->state)) {
    const std::shared_ptr<ZPPhoto> live = one->live.lock();
    return !live || mayEditPicture(*live);
  }
  if (const auto* some = std::get_if<kUndoFolderPhotos>(&record->state))
    for (const auto& saved : some->savedSettings)
      if (saved.first && !mayEditPicture(*saved.first)) return false;
  return true;
}

void ZPWindowUndo::undoEdit() {
  if (ZPLibrary* lib = m_context.library()) Q_EMIT lib->notifier()->normalizeEdits();
  if (nextStepMayRun(false)) m_manager.undo();
}

void ZPWindowUndo::redoEdit() {
  if (ZPLibrary* lib = m_context.library()) Q_EMIT lib->notifier()->normalizeEdits();
  if (nextStepMayRun(true)) m_manager.redo();
}

void ZPWindowUndo::fileWasRewritten(const std::shared_ptr<ZPFileRef>& ref, const ZPPhoto* written) {
  if (!ref) return;
  const QString writtenGuid = written && written->fileRef() == ref ? written->guid() : QString();
  // Whether the step's change of this photo is now in the file: any crop of a photo of the file
  // (made on the old picture), and the written photo's effects when the step was applied as it
  // was written (an effect undone before the save is not in the file: its Redo stays, and gives
  // it to the new picture). The other steps keep what they hold; it is fitted to the file as it
  // is now when they are taken (UndoFitSettings).
  const auto inFile = [&](const ZPPhoto& photo, qint32 name, bool applied) {
    if (photo.fileRef() != ref) return false;
    return name == kCrop || (name == kEffects && applied && !writtenGuid.isEmpty() && photo.guid() == writtenGuid);
  };
  m_manager.dropEntries([&](qint32, qint32 name, KXUndoData* data) {
    const auto* record = static_cast<const ZPUndoRecord*>(data);
    if (!record) return false;
    if (const auto* one = std::get_if<kUndoPhoto>(&record->state))
      return one->copy && inFile(*one->copy, name, record->applied);
    if (const auto* some = std::get_if<kUndoFolderPhotos>(&record->state))
      return (name == kCrop || name == kEffects) && !some->savedSettings.empty() &&
             std::all_of(some->savedSettings.cbegin(), some->savedSettings.cend(),
                         [&](const auto& saved) { return saved.first && inFile(*saved.first, name, record->applied); });
    return false;
  });
}
