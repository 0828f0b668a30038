#pragma once
// Private pieces of the kit's panels: a wrapped message view, a progress bar and a watcher that
// calls back when a window is first shown. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

#include "AppKit/NSFont.h"
#include "AppKit/NSView.h"

class NSWindow;

namespace ktrpanel {

// Multi-line text, word-wrapped inside the view's width, top-aligned.
class MessageView : public NSView {
 public:
  explicit MessageView(NSRect frame = NSRect{});
  std::string text() const { return text_; }
  void setText(const std::string& text);
  NSFont font() const { return font_; }
  // The height the text needs at width.
  double heightForWidth(double width) const;
  void drawRect(NSRect dirtyRect) override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityStaticTextRole; }
  std::string accessibilityTitle() const override { return text_; }

 private:
  std::string text_;
  NSFont font_ = NSFont::systemFontOfSize(13);
};

// A horizontal bar: determinate (0...100) or a moving busy stripe while visible.
class ProgressBarView : public NSView {
 public:
  explicit ProgressBarView(NSRect frame = NSRect{}, bool indeterminate = false);
  ~ProgressBarView() override;
  void setPercentage(double percentage);
  double percentage() const { return percentage_; }
  void setAnimating(bool animating);
  void drawRect(NSRect dirtyRect) override;
  // A progress bar named by the message over it; a busy bar shows no number.
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityProgressIndicatorRole; }
  bool accessibilityNumber(NSAccessibilityNumber& number) const override;

 private:
  double percentage_ = 0;
  bool indeterminate_ = false;
  int phase_ = 0;
  QTimer* timer_ = nullptr;
};

// Calls onShown once, the first time the window's widget is shown.
class ShowWatcher : public QObject {
 public:
  ShowWatcher(NSWindow& window, std::function<void()> onShown);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onShown_;
  bool fired_ = false;
};

// The kit's panel background colour.
void stylePanel(NSWindow& window);

}  // namespace ktrpanel
