#pragma once

#include <QString>

#include <memory>

#include "Speech.h"

// The program's one speaker: says a text aloud through the platform's speech engine, made when
// first needed. Unless told to keep it, the engine exists only while it speaks: it is let go
// when the speech ends (after the event that reported the end) or is stopped. Main thread only.
class KXSpeechManager {
 public:
  static KXSpeechManager& sharedInstance();

  // Stops any speech; an empty text ends there, any other is spoken.
  void speakString(const QString& text);
  void stopSpeaking();
  bool isSpeaking() const;

  bool keepSpeaker() const { return m_keepSpeaker; }
  void setKeepSpeaker(bool keep) { m_keepSpeaker = keep; }
  SpeechEngine* speaker() const { return m_speaker.get(); }
  void setSpeaker(std::unique_ptr<SpeechEngine> speaker);

 private:
  void speakerDidFinish();
  void releaseSpeaker();

  std::unique_ptr<SpeechEngine> m_speaker;
  bool m_keepSpeaker = false;
  bool m_loggedUnavailable = false;
};
