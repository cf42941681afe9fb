#pragma once

#include <mutex>
#include <shared_mutex>

class ZPLibrary;

// How a file reference reaches its library from any thread. Background work (images, sizes,
// locators) holds the link's shared lock while it uses the library; closing the library takes it
// exclusively and cuts the link, so a worker never uses a library that is closing or gone.
// Shared by the library and every file reference it made.
class ZPLibraryLink {
 public:
  explicit ZPLibraryLink(ZPLibrary* library) : m_library(library) {}
  ZPLibraryLink(const ZPLibraryLink&) = delete;
  ZPLibraryLink& operator=(const ZPLibraryLink&) = delete;

  // Runs use(library) with the library held open; the library is null once the link is cut.
  template <typename Use>
  auto with(Use&& use) const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return use(m_library);
  }
  // Runs change() while no worker uses the library (for swapping what workers reach through it).
  template <typename Change>
  void exclusively(Change&& change) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    change();
  }
  // Waits for workers still using the library, then cuts the link for good.
  void cut() {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_library = nullptr;
  }
  ZPLibrary* library() const {
    std::shared_lock<std::shared_mutex> guard(m_lock);
    return m_library;
  }

 private:
  mutable std::shared_mutex m_lock;
  ZPLibrary* m_library;
};
