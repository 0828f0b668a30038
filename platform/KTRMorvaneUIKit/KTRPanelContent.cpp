/*
 * Draws the contents of the panels with Qt's painter: wrapped text, and a rounded bar that is
 * filled to a percentage or crossed by a timer-driven stripe. Setters store a value and ask for a
 * redraw, and drawRect() reads it later. A separate event filter reports the first show of a
 * window.
 */
#include "KTRPanelContent.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "AppKit/NSWindow.h"
#include "KTRDraw.h"
#include "../AppKit/QtBridge.h"

namespace ktrpanel {

MessageView::MessageView(NSRect frame) : NSView(frame) {}

void MessageView::setText(const std::string& text) {
  text_ = text;
  setNeedsDisplay();
}

double MessageView::heightForWidth(double width) const {
  if (text_.empty()) return 0;
  QFontMetricsF metrics(qtbridge::qtFont(font_));
  // The huge height leaves the width as the only limit; a width below 1 is measured as 1.
  QRectF r = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap | Qt::AlignLeft,
                                  qtbridge::qs(text_));
  return std::ceil(r.height());
}

void MessageView::drawRect(NSRect) {
  QPainter* p = ktrdraw::painter();
  if (!p || text_.empty()) return;
  p->save();
  p->setFont(qtbridge::qtFont(font_));
  p->setPen(QColor(33, 37, 41));
  p->drawText(qtbridge::contextRect(bounds()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, qtbridge::qs(text_));
  p->restore();
}

ProgressBarView::ProgressBarView(NSRect frame, bool indeterminate) : NSView(frame), indeterminate_(indeterminate) {
  if (indeterminate_) {
    // A child of the view's widget, idle until setAnimating(true); a determinate bar has no timer.
    timer_ = new QTimer(qtbridge::qtWidget(*this));
    timer_->setInterval(60);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      // 250 ticks of 60 ms, so the phase starts over after 15 seconds.
      phase_ = (phase_ + 4) % 1000;
      setNeedsDisplay();
    });
  }
}

ProgressBarView::~ProgressBarView() = default;  // the timer goes with the view's widget

void ProgressBarView::setPercentage(double percentage) {
  percentage_ = percentage;
  setNeedsDisplay();
}

bool ProgressBarView::accessibilityNumber(NSAccessibilityNumber& number) const {
  if (indeterminate_) return false;
  number = {std::floor(std::clamp(percentage_, 0.0, 100.0)), 0, 100, 1};
  return true;
}

void ProgressBarView::setAnimating(bool animating) {
  if (!timer_) return;
  if (animating) timer_->start();
  else timer_->stop();
}

void ProgressBarView::drawRect(NSRect) {
  NSRect b = bounds();
  double radius = b.size.height / 2;
  ktrdraw::fillRoundedRect(b, radius, QColor(222, 226, 230), QColor(200, 205, 211));
  if (indeterminate_) {
    QPainter* p = ktrdraw::painter();
    if (!p) return;
    p->save();
    QRectF r = qtbridge::contextRect(b);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p->setClipPath(clip);
    p->setRenderHint(QPainter::Antialiasing);
    double segment = std::max(30.0, r.width() / 4);
    // The stripe enters from beyond the left edge and leaves at the right. At width 360 the
    // segment is 90; phase 100 gives 144 - 90 = 54.
    double x = std::fmod(phase_ * r.width() / 250.0, r.width() + segment) - segment;
    p->fillRect(QRectF(r.left() + x, r.top(), segment, r.height()), QColor(47, 127, 216));
    p->restore();
    return;
  }
  double fraction = std::clamp(std::floor(percentage_) / 100.0, 0.0, 1.0);
  if (fraction <= 0) return;
  // Never narrower than the bar is high, so the rounded ends keep their shape: 1% of 360 is 3.6,
  // drawn as 10 in a bar 10 high.
  NSRect fill = NSMakeRect(0, 0, std::max(b.size.height, b.size.width * fraction), b.size.height);
  ktrdraw::fillRoundedRect(fill, radius, QColor(47, 127, 216));
}

ShowWatcher::ShowWatcher(NSWindow& window, std::function<void()> onShown)
    : QObject(qtbridge::qtWindow(window)), onShown_(std::move(onShown)) {
  if (QWidget* w = qtbridge::qtWindow(window)) w->installEventFilter(this);
}

bool ShowWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (!fired_ && event->type() == QEvent::Show && watched == parent()) {
    // Set before the call, so that a show caused by the callback does not run it again.
    fired_ = true;
    if (onShown_) onShown_();
  }
  // False lets the window handle the event as usual.
  return false;
}

void stylePanel(NSWindow& window) {
  window.setBackgroundColor(NSColor::colorWithDeviceWhite(0.96, 1));
  window.setLevel(NSModalPanelWindowLevel);
}

}  // namespace ktrpanel
