#include "KXSpeechManager.h"

#include "KXLogger.h"

#include <vector>

namespace {

// Engines that were replaced: kept, stopped, until the process ends.
std::vector<std::unique_ptr<SpeechEngine>>& SpeechRetiredEngines() {
  static auto* retired = new std::vector<std::unique_ptr<SpeechEngine>>;
  return *retired;
}

}  // namespace

KXSpeechManager& KXSpeechManager::sharedInstance() {
  static auto* manager = new KXSpeechManager;
  return *manager;
}

void KXSpeechManager::setSpeaker(std::unique_ptr<SpeechEngine> speaker) {
  retireSpeaker();
  m_speaker = speaker.release();
}

void KXSpeechManager::speakString(const QString& text) {
  if (m_speaker) m_speaker->stop();
  if (text.isEmpty()) return;
  if (!m_speaker) m_speaker = Speech::createEngine().release();
  if (!m_speaker) return;
  if (!m_speaker->isAvailable() && !m_loggedUnavailable) {
    LogString("Speech is not available on this system; nothing is spoken.");
    m_loggedUnavailable = true;
  }
  m_speaker->say(text);
}

void KXSpeechManager::stopSpeaking() {
  if (m_speaker) m_speaker->stop();
}

// The engine answers for itself: one that can't play (no audio device) never reports an end,
// so its mere existence says nothing.
bool KXSpeechManager::isSpeaking() const { return m_speaker && m_speaker->isSpeaking(); }

void KXSpeechManager::retireSpeaker() {
  if (!m_speaker) return;
  m_speaker->stop();
  SpeechRetiredEngines().emplace_back(m_speaker);
  m_speaker = nullptr;
}
