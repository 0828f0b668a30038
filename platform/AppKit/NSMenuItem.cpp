/*
 * Holds the data of one menu entry and runs its callback. Apart from separatorItem and
 * performAction the methods only read or store fields, so a change here does not by itself update
 * a menu already on screen. NSMenu reads these fields when it builds a pop-up and maintains the
 * link back to itself.
 */
#include "AppKit/NSMenuItem.h"

#include "AppKit/NSEvent.h"
#include "AppKit/NSMenu.h"

struct NSMenuItem::Impl {
  std::string title, keyEquivalent, identifier, toolTip;
  NSMenuItemAction action;
  bool separator = false, enabled = true, hidden = false;
  long tag = 0;
  int state = 0;
  // A key equivalent is combined with Command unless the mask is changed.
  unsigned long keyMask = NSEventModifierFlagCommand;
  void* target = nullptr;
  std::any represented;
  // Ownership runs downward: the item shares its submenu, while the menu pointer below is unowned
  // and is cleared by NSMenu on removal or destruction.
  std::shared_ptr<NSMenu> submenu;
  NSMenu* menu = nullptr;
};

NSMenuItem::NSMenuItem(const std::string& title, NSMenuItemAction action, const std::string& keyEquivalent)
    : d_(std::make_shared<Impl>()) {
  d_->title = title;
  // An empty action is allowed; performAction then returns false.
  d_->action = std::move(action);
  d_->keyEquivalent = keyEquivalent;
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem() {
  auto item = std::make_shared<NSMenuItem>();
  item->d_->separator = true;
  // Disabled as well as marked, so code that looks only at isEnabled also passes over it. Enabling
  // it later still does not make it run, because performAction tests the separator flag
  // separately.
  item->d_->enabled = false;
  return item;
}

std::string NSMenuItem::title() const { return d_->title; }
void NSMenuItem::setTitle(const std::string& title) { d_->title = title; }
bool NSMenuItem::isSeparatorItem() const { return d_->separator; }
long NSMenuItem::tag() const { return d_->tag; }
void NSMenuItem::setTag(long tag) { d_->tag = tag; }
bool NSMenuItem::isEnabled() const { return d_->enabled; }
void NSMenuItem::setEnabled(bool enabled) { d_->enabled = enabled; }
bool NSMenuItem::isHidden() const { return d_->hidden; }
void NSMenuItem::setHidden(bool hidden) { d_->hidden = hidden; }
int NSMenuItem::state() const { return d_->state; }
void NSMenuItem::setState(int state) { d_->state = state; }
std::string NSMenuItem::keyEquivalent() const { return d_->keyEquivalent; }
void NSMenuItem::setKeyEquivalent(const std::string& key) { d_->keyEquivalent = key; }
unsigned long NSMenuItem::keyEquivalentModifierMask() const { return d_->keyMask; }
void NSMenuItem::setKeyEquivalentModifierMask(unsigned long mask) { d_->keyMask = mask; }
// Returns a reference into the item, so setAction changes what an earlier caller sees.
const NSMenuItemAction& NSMenuItem::action() const { return d_->action; }
void NSMenuItem::setAction(NSMenuItemAction action) { d_->action = std::move(action); }
void* NSMenuItem::target() const { return d_->target; }
void NSMenuItem::setTarget(void* target) { d_->target = target; }
std::string NSMenuItem::identifier() const { return d_->identifier; }
void NSMenuItem::setIdentifier(const std::string& identifier) { d_->identifier = identifier; }
const std::any& NSMenuItem::representedObject() const { return d_->represented; }
void NSMenuItem::setRepresentedObject(std::any object) { d_->represented = std::move(object); }
std::string NSMenuItem::toolTip() const { return d_->toolTip; }
void NSMenuItem::setToolTip(const std::string& text) { d_->toolTip = text; }
std::shared_ptr<NSMenu> NSMenuItem::submenu() const { return d_->submenu; }
void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> menu) { d_->submenu = std::move(menu); }
bool NSMenuItem::hasSubmenu() const { return d_->submenu != nullptr; }
NSMenu* NSMenuItem::menu() const { return d_->menu; }
// Stores the pointer only and does not touch the menu's list; use NSMenu's insert and remove
// methods to move an item.
void NSMenuItem::setMenu(NSMenu* menu) { d_->menu = menu; }

// True means that the callback was called, not that it achieved anything.
bool NSMenuItem::performAction() {
  if (!d_->enabled || d_->separator || !d_->action) return false;
  // Holds a shared item until the callback returns, since the callback may drop it from its menu.
  auto keep = weak_from_this().lock();
  auto action = d_->action;  // the action may replace itself
  action(*this);
  return true;
}
