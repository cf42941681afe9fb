/*
 * Sends fake pointer motion, left-button and Control-key events to an X display through the XTest
 * extension, each flushed by XSync before returning. The constructor keeps the display only when
 * XTest is present, so every method does nothing if opening failed.
 */
#include "XTestInput.h"

// After every Qt header: Xlib defines names (None, Bool, KeyPress...) that Qt uses as well.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XTestInput::XTestInput(const QByteArray& display) {
  Display* x = XOpenDisplay(display.constData());
  if (!x) return;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x, &event, &error, &major, &minor)) {
    XCloseDisplay(x);
    return;
  }
  m_display = x;
  // A keycode of zero means no key carries Left Control, and control() then sends nothing.
  m_controlKey = XKeysymToKeycode(x, XK_Control_L);
}

XTestInput::~XTestInput() {
  if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

void XTestInput::moveTo(const QPoint& global) {
  if (!m_display) return;
  // Screen -1 moves the pointer on its current screen.
  XTestFakeMotionEvent(static_cast<Display*>(m_display), -1, global.x(), global.y(), CurrentTime);
  XSync(static_cast<Display*>(m_display), False);
}

void XTestInput::leftButton(bool down) {
  if (!m_display) return;
  XTestFakeButtonEvent(static_cast<Display*>(m_display), 1, down ? True : False, CurrentTime);
  XSync(static_cast<Display*>(m_display), False);
}

void XTestInput::control(bool down) {
  if (!m_display || !m_controlKey) return;
  XTestFakeKeyEvent(static_cast<Display*>(m_display), m_controlKey, down ? True : False, CurrentTime);
  XSync(static_cast<Display*>(m_display), False);
}
