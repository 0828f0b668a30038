#pragma once
// One entry of a menu: title, action, tag, state, submenu. Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <string>

class NSMenu;
class NSMenuItem;

using NSMenuItemAction = std::function<void(NSMenuItem& sender)>;

class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
 public:
  NSMenuItem(const std::string& title, NSMenuItemAction action, const std::string& keyEquivalent);
  NSMenuItem() : NSMenuItem("", nullptr, "") {}
  static std::shared_ptr<NSMenuItem> separatorItem();

  std::string title() const;
  void setTitle(const std::string& title);
  bool isSeparatorItem() const;
  long tag() const;
  void setTag(long tag);
  bool isEnabled() const;
  void setEnabled(bool enabled);               // default YES
  bool isHidden() const;
  void setHidden(bool hidden);
  int state() const;                           // NSControlStateValueOff / On (a check mark)
  void setState(int state);
  std::string keyEquivalent() const;           // one character, "" for none
  void setKeyEquivalent(const std::string& key);
  unsigned long keyEquivalentModifierMask() const;  // default Command
  void setKeyEquivalentModifierMask(unsigned long mask);
  const NSMenuItemAction& action() const;
  void setAction(NSMenuItemAction action);
  void* target() const;                        // recorded for callers that compare it; not owned
  void setTarget(void* target);
  std::string identifier() const;
  void setIdentifier(const std::string& identifier);
  const std::any& representedObject() const;
  void setRepresentedObject(std::any object);
  std::string toolTip() const;
  void setToolTip(const std::string& text);

  std::shared_ptr<NSMenu> submenu() const;
  void setSubmenu(std::shared_ptr<NSMenu> menu);
  bool hasSubmenu() const;
  NSMenu* menu() const;                        // the menu holding this item, or null

  // What a choice of the item does: runs the action when the item is enabled. YES when it ran.
  bool performAction();

  // Platform use.
  void setMenu(NSMenu* menu);
  struct Impl;

 private:
  std::shared_ptr<Impl> d_;
};
