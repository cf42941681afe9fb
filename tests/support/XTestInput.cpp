/*
 * Opens a connection of its own to the X server named by the display string and keeps it only when
 * the server offers XTest, so every other method returns at once on a server that refused or lacks
 * the extension. The input calls forge pointer motion, button and key events through XTest and
 * then call XSync, so the server has handled each request before the call returns. focusWindowOf
 * looks through the root's top-level children for viewable windows tagged with the process id,
 * picks one, then raises and focuses it.
 */
#include "XTestInput.h"

// After every Qt header: Xlib defines names (None, Bool, KeyPress...) that Qt uses as well.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XTestInput::XTestInput(const QByteArray& display) {
  Display* x = XOpenDisplay(display.constData());
  if (!x) return;
  int event = 0, error = 0, major = 0, minor = 0;
  // Without XTest the connection is closed and m_display stays null, which isOpen() reports as
  // false.
  if (!XTestQueryExtension(x, &event, &error, &major, &minor)) {
    XCloseDisplay(x);
    return;
  }
  m_display = x;
  // Looked up once per connection; it is 0 when the keymap has no left Control, and then control()
  // does nothing.
  m_controlKey = XKeysymToKeycode(x, XK_Control_L);
}

XTestInput::~XTestInput() {
  if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

void XTestInput::moveTo(const QPoint& global) {
  if (!m_display) return;
  // Screen -1 means the screen the pointer is on now.
  XTestFakeMotionEvent(static_cast<Display*>(m_display), -1, global.x(), global.y(), CurrentTime);
  XSync(static_cast<Display*>(m_display), False);
}

void XTestInput::leftButton(bool down) {
  if (!m_display) return;
  // Button 1 is the left button.
  XTestFakeButtonEvent(static_cast<Display*>(m_display), 1, down ? True : False, CurrentTime);
  XSync(static_cast<Display*>(m_display), False);
}

void XTestInput::control(bool down) {
  if (!m_display || !m_controlKey) return;
  XTestFakeKeyEvent(static_cast<Display*>(m_display), m_controlKey, down ? True : False, CurrentTime);
  XSync(static_cast<Display*>(m_display), False);
}

void XTestInput::type(const char* key, bool withControl) {
  if (!m_display) return;
  auto* x = static_cast<Display*>(m_display);
  // A name Xlib does not know maps to keycode 0, and the method then returns before pressing Ctrl,
  // so no key is left held.
  const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(key));
  if (!code) return;
  // Ctrl goes down before the key and comes up only after the XSync, so the key press and release
  // both reach the program with Ctrl held.
  if (withControl) control(true);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  XSync(x, False);
  if (withControl) control(false);
}

XTestInput::Focused XTestInput::focusWindowOf(qint64 pid) {
  if (!m_display) return Focused::NoWindow;
  auto* x = static_cast<Display*>(m_display);
  // Passing True returns 0 when no client has ever interned _NET_WM_PID, so no window can carry
  // it.
  const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", True);
  if (pidAtom == 0) return Focused::NoWindow;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return Focused::NoWindow;
  Window best = 0;
  Focused kind = Focused::NoWindow;
  long bestArea = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // Unmapped or hidden windows are skipped; a person could not type into them.
    if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one item of type CARDINAL.
    if (XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
        Success)
      continue;
    // A 32-bit property arrives as longs.
    const bool ours = data && type == XA_CARDINAL && format == 32 && items == 1 &&
                      qint64(*reinterpret_cast<unsigned long*>(data)) == pid;
    // Freed before either continue, so no property buffer leaks on a mismatch.
    if (data) XFree(data);
    if (!ours) continue;
    Window owner = 0;
    // A window with a transient-for hint counts as a dialog.
    const Focused found = XGetTransientForHint(x, children[i], &owner) ? Focused::Dialog : Focused::MainWindow;
    // Multiplied as long so large sizes do not overflow int.
    const long area = long(attributes.width) * attributes.height;
    // Relies on NoWindow < MainWindow < Dialog: a dialog found after an 800x600 main window
    // replaces it, while a main window found after a dialog is skipped. Among windows of one kind
    // the larger wins; an equal area keeps the one found first.
    if (found < kind || (found == kind && area <= bestArea)) continue;
    best = children[i];
    kind = found;
    bestArea = area;
  }
  if (children) XFree(children);
  if (!best) return Focused::NoWindow;
  XRaiseWindow(x, best);
  XSetInputFocus(x, best, RevertToParent, CurrentTime);
  XSync(x, False);
  return kind;
}
