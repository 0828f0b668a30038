/*
 * Keeps an ordered list of menu items and shows it as a pop-up. Items are shared, while each holds
 * a plain pointer back to its menu, which the insert and remove methods keep in step with the
 * list. A pop-up is first offered to NSModalAutomation; without an answer it is built as a QMenu,
 * run modally, and the chosen item's action runs once the menu has closed.
 */
#include "AppKit/NSMenu.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <algorithm>
#include <functional>

#include "AppKit/NSModalAutomation.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "AppKitPrivate.h"
#include "QtBridge.h"

struct NSMenu::Impl {
  std::string title;
  bool autoenables = true;
  std::vector<std::shared_ptr<NSMenuItem>> items;
};

NSMenu::NSMenu(const std::string& title) : d_(std::make_unique<Impl>()) { d_->title = title; }

NSMenu::~NSMenu() {
  // Items may live on elsewhere, so their back pointer must not outlast the menu.
  for (auto& item : d_->items)
    if (item->menu() == this) item->setMenu(nullptr);
}

std::string NSMenu::title() const { return d_->title; }
void NSMenu::setTitle(const std::string& title) { d_->title = title; }
bool NSMenu::autoenablesItems() const { return d_->autoenables; }
void NSMenu::setAutoenablesItems(bool flag) { d_->autoenables = flag; }

void NSMenu::addItem(std::shared_ptr<NSMenuItem> item) { insertItemAtIndex(std::move(item), numberOfItems()); }

std::shared_ptr<NSMenuItem> NSMenu::addItemWithTitle(const std::string& title, NSMenuItemAction action,
                                                     const std::string& keyEquivalent) {
  auto item = std::make_shared<NSMenuItem>(title, std::move(action), keyEquivalent);
  addItem(item);
  return item;
}

void NSMenu::insertItemAtIndex(std::shared_ptr<NSMenuItem> item, long index) {
  // The range is checked before the item leaves its old menu, so a bad index changes nothing.
  if (!item || index < 0 || index > numberOfItems()) return;
  if (NSMenu* old = item->menu()) {
    // An item is in one menu at a time: it leaves its old place first. In this same menu the
    // places after it move up by one.
    if (old == this) {
      // Moving A in A, B, C to index 3 lowers the index to 2, since only B and C remain after the
      // removal; the result is B, C, A.
      const long at = indexOfItem(item);
      if (at >= 0 && at < index) --index;
    }
    old->removeItem(item);
  }
  // The back pointer is set first because the next line moves the pointer away.
  item->setMenu(this);
  d_->items.insert(d_->items.begin() + index, std::move(item));
}

// An item that is not in this menu gives index -1, which removeItemAtIndex ignores.
void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) { removeItemAtIndex(indexOfItem(item)); }

void NSMenu::removeItemAtIndex(long index) {
  if (index < 0 || index >= numberOfItems()) return;
  // Must come before the erase, which may release the last reference to the item.
  d_->items[index]->setMenu(nullptr);
  d_->items.erase(d_->items.begin() + index);
}

void NSMenu::removeAllItems() {
  for (auto& item : d_->items) item->setMenu(nullptr);
  d_->items.clear();
}

void NSMenu::setSubmenuForItem(std::shared_ptr<NSMenu> menu, const std::shared_ptr<NSMenuItem>& item) {
  if (item) item->setSubmenu(std::move(menu));
}

std::vector<std::shared_ptr<NSMenuItem>> NSMenu::itemArray() const { return d_->items; }
long NSMenu::numberOfItems() const { return static_cast<long>(d_->items.size()); }
std::shared_ptr<NSMenuItem> NSMenu::itemAtIndex(long index) const {
  return index >= 0 && index < numberOfItems() ? d_->items[index] : nullptr;
}
// A missing tag gives -1, and itemAtIndex turns that into null.
std::shared_ptr<NSMenuItem> NSMenu::itemWithTag(long tag) const { return itemAtIndex(indexOfItemWithTag(tag)); }
std::shared_ptr<NSMenuItem> NSMenu::itemWithTitle(const std::string& title) const {
  for (auto& item : d_->items)
    if (item->title() == title) return item;
  return nullptr;
}
long NSMenu::indexOfItem(const std::shared_ptr<NSMenuItem>& item) const {
  auto it = std::find(d_->items.begin(), d_->items.end(), item);
  return it == d_->items.end() ? -1 : static_cast<long>(it - d_->items.begin());
}
long NSMenu::indexOfItemWithTag(long tag) const {
  for (size_t i = 0; i < d_->items.size(); ++i)
    if (d_->items[i]->tag() == tag) return static_cast<long>(i);
  return -1;
}

bool NSMenu::performActionForItemAtIndex(long index) {
  // The local shared pointer keeps the item alive even if its action removes it from the menu.
  auto item = itemAtIndex(index);
  return item && item->performAction();
}

namespace {
// Recurses into submenus with the same chosen and active references, so a pick at any depth ends
// up in one place. Both must outlive the QMenu, because the connected lambdas write to chosen.
void fillQMenu(QMenu& qmenu, const NSMenu& menu, std::shared_ptr<NSMenuItem>& chosen, QAction*& active,
               const std::shared_ptr<NSMenuItem>& positioned) {
  for (auto& item : menu.itemArray()) {
    if (item->isHidden()) continue;
    if (item->isSeparatorItem()) {
      qmenu.addSeparator();
      continue;
    }
    if (auto sub = item->submenu()) {
      QMenu* child = qmenu.addMenu(appkit::qs(item->title()));
      fillQMenu(*child, *sub, chosen, active, positioned);
      continue;
    }
    QAction* action = qmenu.addAction(appkit::qs(item->title()));
    action->setEnabled(item->isEnabled());
    if (item->state() == 1) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (item == positioned) active = action;
    // The weak pointer lets an item that vanishes while the menu is open end as a null choice.
    std::weak_ptr<NSMenuItem> weak = item;
    // Only records the pick; the caller runs the action after exec returns.
    QObject::connect(action, &QAction::triggered, [weak, &chosen] { chosen = weak.lock(); });
  }
}
}  // namespace

bool NSMenu::popUpMenuPositioningItem(const std::shared_ptr<NSMenuItem>& item, NSPoint location,
                                      const std::shared_ptr<NSView>& view) {
  appkit::ensureApplication();
  auto keep = weak_from_this().lock();
  NSModalRequest request;
  request.kind = NSModalKind::Menu;
  request.source = "NSMenu";
  request.title = d_->title;
  // Separators and hidden items get an entry too, so positions match the item list: Cut,
  // separator, Paste gives "Cut", "", "Paste", and answer index 2 means Paste.
  for (auto& i : d_->items) {
    request.buttons.push_back(i->isSeparatorItem() ? "" : i->title());
    request.enabled.push_back(i->isEnabled() && !i->isSeparatorItem());
  }
  if (auto answer = NSModalAutomation::answer(request)) {
    bool ran = false;
    if (answer->action == NSModalAnswer::Action::Choose) ran = performActionForItemAtIndex(answer->index);
    // Reports the index only if the action ran, and -1 for a dismissal, a bad index or a disabled
    // item.
    NSModalAutomation::finished(request.runId, ran ? answer->index : -1);
    return ran;
  }

  QPoint global;
  if (view && qtbridge::qtWidget(*view)) {
    global = qtbridge::qtWidget(*view)->mapToGlobal(qtbridge::toQt(*view, location).toPoint());
  } else {
    // Without a view the location is in screen coordinates with y upward, while Qt counts down
    // from the top: on a screen 900 high, y 200 becomes 700.
    global = QPoint(qRound(location.x), qRound(appkit::screenHeight() - location.y));
  }
  QMenu qmenu;
  std::shared_ptr<NSMenuItem> chosen;
  QAction* active = nullptr;
  fillQMenu(qmenu, *this, chosen, active, item);
  {
    // The inner scope ends the guard before the chosen action runs.
    qtbridge::ModalDepthGuard tracking;
    qmenu.exec(global, active);
  }
  return chosen && chosen->performAction();
}
