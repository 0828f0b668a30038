/*
 * Stacks views from the top down and holds the one effect being worked on until it is applied or
 * cancelled. A new item, margin, spacing or frame leads to relayout, as does closing the dropdown
 * buttons. Applying and cancelling both take the effect out of the panel before telling the
 * delegate, so one operation is not reported twice. Items and controllers are separate lists:
 * addItem fills only the first, and callers fill the second through the reference that controllers
 * returns.
 */
#include "KTRMorvaneUIKit/KTREffectPanelView.h"

#include <algorithm>
#include <utility>

struct KTREffectPanelView::Data {
  // Not owned: it has to outlive the panel or be reset to null first.
  KTREffectPanelViewDelegate* delegate = nullptr;
  KTRImageEffectRef current;
  double yMargin = 0;
  double verticalSpace = 0;
  std::vector<std::shared_ptr<NSView>> items;
  std::vector<std::shared_ptr<KTRDropdownButton>> controllers;
  // Set while relayout moves the items, so that a nested call returns at once instead of starting
  // a second pass.
  bool layingOut = false;
};

std::shared_ptr<KTREffectPanelView> KTREffectPanelView::initWithFrame(NSRect frame) {
  return std::make_shared<KTREffectPanelView>(frame);
}

KTREffectPanelView::KTREffectPanelView(NSRect frame) : NSView(frame), d_(std::make_unique<Data>()) {}
KTREffectPanelView::~KTREffectPanelView() = default;

KTREffectPanelViewDelegate* KTREffectPanelView::delegate() const { return d_->delegate; }
void KTREffectPanelView::setDelegate(KTREffectPanelViewDelegate* delegate) { d_->delegate = delegate; }
KTRImageEffectRef KTREffectPanelView::currentOperateEffect() const { return d_->current; }
void KTREffectPanelView::setCurrentOperateEffect(KTRImageEffectRef effect) { d_->current = std::move(effect); }

void KTREffectPanelView::setYMargin(double margin) {
  d_->yMargin = margin;
  relayout();
}

void KTREffectPanelView::setVerticalSpace(double space) {
  d_->verticalSpace = space;
  relayout();
}

void KTREffectPanelView::addItem(std::shared_ptr<NSView> item) {
  // Null and views already in the stack are ignored; a view listed twice would take up two places.
  if (!item || std::find(d_->items.begin(), d_->items.end(), item) != d_->items.end()) return;
  d_->items.push_back(item);
  addSubview(item);
  relayout();
}

std::vector<std::shared_ptr<NSView>> KTREffectPanelView::items() const { return d_->items; }
std::vector<std::shared_ptr<KTRDropdownButton>>& KTREffectPanelView::controllers() { return d_->controllers; }

void KTREffectPanelView::relayout() {
  if (d_->layingOut) return;
  d_->layingOut = true;
  // In a panel 300 high with margin 10 and spacing 5, items 40 and 60 high land at y 250 and 185.
  // Each item keeps its x.
  double top = bounds().size.height - d_->yMargin;
  for (const auto& item : d_->items) {
    const NSRect f = item->frame();
    top -= f.size.height;
    item->setFrameOrigin(NSMakePoint(f.origin.x, top));
    top -= d_->verticalSpace;
  }
  d_->layingOut = false;
}

void KTREffectPanelView::turnAllControllersOffExceptController(const KTRDropdownButton* except) {
  const auto controllers = d_->controllers;   // a delegate may change the list meanwhile
  for (const auto& c : controllers)
    if (c && c.get() != except && c->state() != 0) c->setState(0);
  // Closing a dropdown changes its height, so the items below have to move up.
  relayout();
}

void KTREffectPanelView::turnAllControllersOff() {
  // The buttons close first, so the delegate hears of the cancel after that.
  turnAllControllersOffExceptController(nullptr);
  cancelEffectOperation();
}

bool KTREffectPanelView::isAnyControllerOn() const {
  return std::any_of(d_->controllers.begin(), d_->controllers.end(), [](const auto& c) { return c && c->state() != 0; });
}

bool KTREffectPanelView::isApplyEnabled() const { return isAnyControllerOn() && d_->current != nullptr; }

void KTREffectPanelView::applyIfEnabled() {
  // applyEffectOperation asks only for a current effect; the condition that a controller is open
  // is checked here.
  if (isApplyEnabled()) applyEffectOperation();
}

void KTREffectPanelView::applyEffectOperation() {
  // Emptied before the delegate is called, so an effect that the delegate sets during the call is
  // not wiped afterwards.
  KTRImageEffectRef effect = std::exchange(d_->current, nullptr);
  if (!effect) return;
  if (KTREffectPanelViewDelegate* delegate = d_->delegate)
    if (delegate->respondsToEffectPanelDidApplyEffect()) delegate->effectPanelDidApplyEffect(*this, effect);
}

void KTREffectPanelView::cancelEffectOperation() {
  KTRImageEffectRef effect = std::exchange(d_->current, nullptr);
  if (!effect) return;
  if (KTREffectPanelViewDelegate* delegate = d_->delegate)
    if (delegate->respondsToEffectPanelDidCancelEffect()) delegate->effectPanelDidCancelEffect(*this, effect);
}

void KTREffectPanelView::setFrame(NSRect frame) {
  NSView::setFrame(frame);
  // The stack hangs from the top edge, which moves with the panel's height.
  if (d_) relayout();
}
