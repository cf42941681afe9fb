#pragma once

#include <QString>

#include <memory>

#include "Speech.h"

// The program's one speaker: says a text aloud through the platform's speech engine, made when
// first needed and kept for the rest of the program's life. The engine is never deleted while the
// program runs: the desktop's engine tears down its audio output on a thread of its own after it
// stops, and deleting the engine meanwhile ends the program. Main thread only.
class KXSpeechManager {
 public:
  static KXSpeechManager& sharedInstance();

  // Stops any speech; an empty text ends there, any other is spoken.
  void speakString(const QString& text);
  void stopSpeaking();
  bool isSpeaking() const;

  SpeechEngine* speaker() const { return m_speaker; }
  // Puts another engine in place (tests; null: the next speech makes one). The engine in place
  // is stopped and kept, never deleted, for the reason above.
  void setSpeaker(std::unique_ptr<SpeechEngine> speaker);

 private:
  KXSpeechManager() = default;
  // Left alone at exit as well: the process ends without tearing the engine down.
  ~KXSpeechManager() = default;
  void retireSpeaker();

  SpeechEngine* m_speaker = nullptr;
  bool m_loggedUnavailable = false;
};
