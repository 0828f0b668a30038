/*
 * Reports accessibility changes to the bridge and turns identifier-like names into words. A
 * changed label is announced differently for views and windows: a view goes through
 * accessibilityViewChanged(), while a window posts a Qt NameChanged event, and this just when
 * something listens.
 */
#include "AppKit/NSAccessibility.h"

#include <QWidget>
#include <cctype>

#include "AccessibilityBridge.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "QtBridge.h"

NSAccessibilityElement::~NSAccessibilityElement() = default;

void NSAccessibilityElement::setAccessibilityLabel(const std::string& label) {
  // Setting the same label again posts nothing.
  if (label_ == label) return;
  label_ = label;
  if (auto* view = dynamic_cast<NSView*>(this)) {
    appkit::accessibilityViewChanged(*view);
  } else if (auto* window = dynamic_cast<NSWindow*>(this); window && appkit::accessibilityListening()) {
    if (QWidget* widget = qtbridge::qtWindow(*window)) {
      QAccessibleEvent event(widget, QAccessible::NameChanged);
      appkit::postAccessibilityEvent(event);
    }
  }
}

void NSAccessibilityPostNotification(NSView& view, NSAccessibilityNotification notification) {
  appkit::accessibilityViewChanged(view, notification == NSAccessibilityPartsChangedNotification);
}

std::string NSAccessibilityWordsFromName(const std::string& name) {
  std::string base = name;
  // An extension is a dot and one to four alphanumeric characters, not at the start: "open.png"
  // loses ".png", while ".png" and "open." keep their dots at this step.
  if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0 && base.size() - dot <= 5) {
    bool extension = dot + 1 < base.size();
    for (size_t i = dot + 1; i < base.size(); ++i)
      extension = extension && std::isalnum(static_cast<unsigned char>(base[i]));
    if (extension) base.erase(dot);
  }
  auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
  auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  std::string words;
  for (size_t i = 0; i < base.size(); ++i) {
    const char c = base[i];
    if (c == '_' || c == '-' || c == '.' || std::isspace(static_cast<unsigned char>(c))) {
      if (!words.empty() && words.back() != ' ') words += ' ';
      continue;
    }
    // No space goes before the first word or after a separator that has already added one.
    if (i > 0 && !words.empty() && words.back() != ' ') {
      const char prev = base[i - 1];
      const bool next = i + 1 < base.size() && lower(base[i + 1]);
      // A space goes before a capital after a lowercase letter or digit, before the last capital
      // of a run when a lowercase letter follows, and between letters and digits: "NSFileIcon2"
      // becomes "NS File Icon 2".
      if ((upper(c) && (lower(prev) || digit(prev) || (upper(prev) && next))) || (digit(c) && letter(prev)) ||
          (letter(c) && digit(prev)))
        words += ' ';
    }
    words += c;
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}
