#include "KXSpeechManager.h"

#include "KXLogger.h"

#include <QCoreApplication>
#include <QTimer>

KXSpeechManager& KXSpeechManager::sharedInstance() {
  static KXSpeechManager manager;
  return manager;
}

void KXSpeechManager::setSpeaker(std::unique_ptr<SpeechEngine> speaker) {
  releaseSpeaker();
  m_speaker = std::move(speaker);
  if (m_speaker) m_speaker->finished = [this] { speakerDidFinish(); };
}

void KXSpeechManager::speakString(const QString& text) {
  if (m_speaker) m_speaker->stop();
  if (text.isEmpty()) return;
  if (!m_speaker) setSpeaker(Speech::createEngine());
  if (!m_speaker) return;
  if (!m_speaker->isAvailable() && !m_loggedUnavailable) {
    LogString("Speech is not available on this system; nothing is spoken.");
    m_loggedUnavailable = true;
  }
  m_speaker->say(text);
}

void KXSpeechManager::stopSpeaking() {
  if (!m_speaker) return;
  m_speaker->stop();
  if (!m_keepSpeaker) releaseSpeaker();
}

// The engine answers for itself: one that can't play (no audio device) never reports an end,
// so its mere existence says nothing.
bool KXSpeechManager::isSpeaking() const { return m_speaker && m_speaker->isSpeaking(); }

void KXSpeechManager::speakerDidFinish() {
  if (m_keepSpeaker || !m_speaker) return;
  // The engine is reporting from inside its own call: it goes once that call has returned.
  std::shared_ptr<SpeechEngine> finishing(m_speaker.release());
  finishing->finished = nullptr;
  if (QCoreApplication::instance()) QTimer::singleShot(0, QCoreApplication::instance(), [finishing] {});
}

void KXSpeechManager::releaseSpeaker() {
  if (!m_speaker) return;
  m_speaker->finished = nullptr;
  m_speaker.reset();
}
