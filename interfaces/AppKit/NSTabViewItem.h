#pragma once
// One page of a tab view: identifier, label and view. Main thread only.
#include <memory>
#include <string>

class NSTabView;
class NSView;

enum NSTabState : int { NSSelectedTab = 0, NSBackgroundTab = 1, NSPressedTab = 2 };

class NSTabViewItem : public std::enable_shared_from_this<NSTabViewItem> {
 public:
  explicit NSTabViewItem(const std::string& identifier = "");
  ~NSTabViewItem();

  std::string identifier() const;
  void setIdentifier(const std::string& identifier);
  std::string label() const;
  void setLabel(const std::string& label);
  std::shared_ptr<NSView> view() const;
  void setView(std::shared_ptr<NSView> view);
  NSTabState tabState() const;                 // NSSelectedTab for the front page
  NSTabView* tabView() const;                  // null until added

  // Platform use.
  void setTabView(NSTabView* tabView);
  void setTabState(NSTabState state);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
