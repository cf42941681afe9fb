#include "DrawingRefusals.h"

#include "DrawingChild.h"

#include <xxhash.h>

#include <deque>
#include <mutex>

namespace {
namespace ZV_UNITY_ID {

struct Refusal {
  XXH128_hash_t text{};
  DrawingRefusals::Ask ask;
  bool memory = false;  // refused for memory (else for time)
  QString reason;
};

// Guards the refusals, which every drawing thread reads and adds to.
std::mutex g_lock;
std::deque<Refusal>& refusals() {
  static std::deque<Refusal> kept;
  return kept;
}

XXH128_hash_t digest(const QByteArray& text) { return XXH3_128bits(text.constData(), std::size_t(text.size())); }

// A request no larger in either direction, and under no more of what the drawing ran out of,
// fares no better than the one refused.
bool coveredBy(const DrawingRefusals::Ask& ask, const Refusal& refusal) {
  if (ask.size.width() < refusal.ask.size.width() || ask.size.height() < refusal.ask.size.height()) return false;
  return refusal.memory ? ask.memory <= refusal.ask.memory : ask.seconds <= refusal.ask.seconds;
}

}  // namespace ZV_UNITY_ID
}  // namespace

bool DrawingRefusals::refused(const QByteArray& text, const Ask& ask, QString* reason) {
  const XXH128_hash_t key = ZV_UNITY_ID::digest(text);
  const std::lock_guard<std::mutex> hold(ZV_UNITY_ID::g_lock);
  for (const ZV_UNITY_ID::Refusal& refusal : ZV_UNITY_ID::refusals()) {
    if (!XXH128_isEqual(refusal.text, key) || !ZV_UNITY_ID::coveredBy(ask, refusal)) continue;
    if (reason) *reason = refusal.reason;
    return true;
  }
  return false;
}

void DrawingRefusals::remember(const QByteArray& text, const Ask& ask, const QString& reason) {
  const bool memory = reason == DrawingChild::needsMoreMemory();
  if (!memory && reason != DrawingChild::needsMoreTime()) return;
  ZV_UNITY_ID::Refusal refusal{ZV_UNITY_ID::digest(text), ask, memory, reason};
  const std::lock_guard<std::mutex> hold(ZV_UNITY_ID::g_lock);
  auto& kept = ZV_UNITY_ID::refusals();
  kept.push_front(std::move(refusal));
  while (kept.size() > std::size_t(kKept)) kept.pop_back();
}

void DrawingRefusals::clear() {
  const std::lock_guard<std::mutex> hold(ZV_UNITY_ID::g_lock);
  ZV_UNITY_ID::refusals().clear();
}
