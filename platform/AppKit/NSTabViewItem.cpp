/*
 * Keeps the data of one tab: an identifier, a label, a view it shares ownership of, a state and a
 * pointer to a tab view; setters only store, so nothing here switches tabs or redraws.
 */
#include "AppKit/NSTabViewItem.h"

#include "AppKit/NSView.h"

struct NSTabViewItem::Impl {
  std::string identifier, label;
  std::shared_ptr<NSView> view;
  NSTabState state = NSBackgroundTab;
  // Not owned, so whoever sets it must set it back to null before the tab view goes away.
  NSTabView* tabView = nullptr;
};

NSTabViewItem::NSTabViewItem(const std::string& identifier) : d_(std::make_unique<Impl>()) { d_->identifier = identifier; }
NSTabViewItem::~NSTabViewItem() = default;
std::string NSTabViewItem::identifier() const { return d_->identifier; }
void NSTabViewItem::setIdentifier(const std::string& identifier) { d_->identifier = identifier; }
std::string NSTabViewItem::label() const { return d_->label; }
void NSTabViewItem::setLabel(const std::string& label) { d_->label = label; }
std::shared_ptr<NSView> NSTabViewItem::view() const { return d_->view; }
void NSTabViewItem::setView(std::shared_ptr<NSView> view) { d_->view = std::move(view); }
NSTabState NSTabViewItem::tabState() const { return d_->state; }
NSTabView* NSTabViewItem::tabView() const { return d_->tabView; }
void NSTabViewItem::setTabView(NSTabView* tabView) { d_->tabView = tabView; }
void NSTabViewItem::setTabState(NSTabState state) { d_->state = state; }
