#pragma once

#include <QByteArray>
#include <QPoint>
#include <QtGlobal>

// Input sent to an X server as a person's keyboard and mouse would send it, through the XTest
// extension: the server moves its pointer, presses its buttons and keys, and hands every program
// the events with the keyboard's state as it really is (a program's drag loop reads the keys
// held from them). It talks to the server on a connection of its own, so it may run on a thread
// of its own while the program under test waits in its event loop. The X headers stay in the
// source: their names would clash with Qt's.
class XTestInput {
 public:
  explicit XTestInput(const QByteArray& display);
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  // Whether the server took the connection and offers XTest.
  bool isOpen() const { return m_display != nullptr; }
  // Each call is sent at once.
  void moveTo(const QPoint& global);
  void leftButton(bool down);
  void control(bool down);
  // A key typed as a person types it, by its X name ("q", "Return"), with Ctrl held (Ctrl down,
  // the key down and up, Ctrl up) or not.
  void type(const char* key, bool withControl = false);

  // Gives the keyboard to the window of the process `pid` a person would type into: its dialog
  // when one is up, otherwise its largest window (with no window manager, the server's own focus
  // is what makes a program's window the active one). Answers which it was, NoWindow when the process
  // shows no window.
  enum class Focused { NoWindow, MainWindow, Dialog };
  Focused focusWindowOf(qint64 pid);

 private:
  void* m_display = nullptr;
  unsigned m_controlKey = 0;
};
