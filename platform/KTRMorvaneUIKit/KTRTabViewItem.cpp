/*
 * Holds the settings of one tab in a private Data block and keeps the tab view on screen in step
 * with them. A setter stores its value first and then, where the tab's look depends on it, calls
 * redraw with owner_, so the drawing that follows reads the new value. The identifier, the view
 * and the view-to-tab spacing are stored without a redraw.
 */
#include "KTRMorvaneUIKit/KTRTabViewItem.h"

#include "KTRMorvaneUIKit/KTRTabView.h"

struct KTRTabViewItem::Data {
  long itemType = KTRTabViewItemTypeIconAndTitle;
  std::string title, identifier;
  std::shared_ptr<NSImage> image;
  NSRect enable{}, disable{}, alternate{}, hover{};
  std::shared_ptr<NSView> view;
  double viewToTabSpace = 0;
  bool hidden = false;
  bool enabled = true;
};

std::shared_ptr<KTRTabViewItem> KTRTabViewItem::initWithItemType(long itemType) {
  return std::make_shared<KTRTabViewItem>(itemType);
}

namespace {
// A null tabView means the item belongs to no tab view yet, so an item can be filled in before it
// is added.
void redraw(KTRTabView* tabView) {
  if (tabView) tabView->setNeedsDisplay();
}
}  // namespace

// The type is written straight into Data, not through setItemType, so construction asks for no
// redraw.
KTRTabViewItem::KTRTabViewItem(long itemType) : d_(std::make_unique<Data>()) { d_->itemType = itemType; }
// Defined here because unique_ptr can delete Data only where its full definition is known.
KTRTabViewItem::~KTRTabViewItem() = default;

long KTRTabViewItem::itemType() const { return d_->itemType; }
void KTRTabViewItem::setItemType(long itemType) { d_->itemType = itemType; redraw(owner_); }
std::string KTRTabViewItem::title() const { return d_->title; }
void KTRTabViewItem::setTitle(const std::string& title) { d_->title = title; redraw(owner_); }
std::string KTRTabViewItem::identifier() const { return d_->identifier; }
void KTRTabViewItem::setIdentifier(const std::string& identifier) { d_->identifier = identifier; }

std::shared_ptr<NSImage> KTRTabViewItem::image() const { return d_->image; }
void KTRTabViewItem::setImage(std::shared_ptr<NSImage> image) { d_->image = std::move(image); redraw(owner_); }
NSRect KTRTabViewItem::enableImageRect() const { return d_->enable; }
void KTRTabViewItem::setEnableImageRect(NSRect rect) { d_->enable = rect; redraw(owner_); }
NSRect KTRTabViewItem::disableImageRect() const { return d_->disable; }
void KTRTabViewItem::setDisableImageRect(NSRect rect) { d_->disable = rect; redraw(owner_); }
NSRect KTRTabViewItem::alternateImageRect() const { return d_->alternate; }
void KTRTabViewItem::setAlternateImageRect(NSRect rect) { d_->alternate = rect; redraw(owner_); }
NSRect KTRTabViewItem::hoverImageRect() const { return d_->hover; }
void KTRTabViewItem::setHoverImageRect(NSRect rect) { d_->hover = rect; redraw(owner_); }

std::shared_ptr<NSView> KTRTabViewItem::view() const { return d_->view; }
// Storing the view does not swap what is on screen; nothing here tells the owner about it.
void KTRTabViewItem::setView(std::shared_ptr<NSView> view) { d_->view = std::move(view); }
double KTRTabViewItem::viewToTabSpace() const { return d_->viewToTabSpace; }
void KTRTabViewItem::setViewToTabSpace(double space) { d_->viewToTabSpace = space; }

bool KTRTabViewItem::isHidden() const { return d_->hidden; }
void KTRTabViewItem::setHidden(bool hidden) { d_->hidden = hidden; redraw(owner_); }
bool KTRTabViewItem::isEnabled() const { return d_->enabled; }
void KTRTabViewItem::setEnabled(bool enabled) { d_->enabled = enabled; redraw(owner_); }

KTRTabView* KTRTabViewItem::tabView() const { return owner_; }
