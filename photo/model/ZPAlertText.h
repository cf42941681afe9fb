#pragma once

#include <QString>

// An alert the model asks for: its title and its explanation. The model never shows windows:
// readers hand the alert to KXAlertHook (which the application shell fills) and also give it
// back to their caller.
struct ZPAlertText {
  QString title;
  QString text;
  bool isEmpty() const { return title.isEmpty() && text.isEmpty(); }
};
