#include "AccessibilityBridge.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QLabel>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <unordered_set>

#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"
#include "AppKit/NSWindow.h"
#include "AppKitPrivate.h"
#include "KeyboardAccess.h"
#include "QtBridge.h"
#include "ViewAccessible.h"
#include "ViewWidget.h"
#include "WindowAccessible.h"
#include "WindowPrivate.h"

namespace {

std::function<void(QAccessibleEvent*)>& observer() {
  static auto* fn = new std::function<void(QAccessibleEvent*)>();
  return *fn;
}

// The view whose embedded control `widget` is, or null.
NSView* ownerOfEmbedded(QWidget* widget) {
  auto* parent = dynamic_cast<ViewWidget*>(widget->parentWidget());
  return parent && parent->view && parent->content == widget ? parent->view : nullptr;
}

// The widgets an element has been asked for while they live. Qt asks the factories for every
// element it makes, so a widget not in here has none to drop.
std::unordered_set<const QObject*>& askedWidgets() {
  static auto* set = new std::unordered_set<const QObject*>();
  return *set;
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (askedWidgets().insert(object).second)
    QObject::connect(object, &QObject::destroyed, [](QObject* gone) { askedWidgets().erase(gone); });
  auto* widget = static_cast<QWidget*>(object);
  if (auto* view = dynamic_cast<ViewWidget*>(widget)) return new ViewAccessible(view);
  if (widget->isWindow() && appkit::windowOfWidget(widget)) return new WindowAccessible(widget);
  if (className != QLatin1String(object->metaObject()->className())) return nullptr;
  NSView* owner = ownerOfEmbedded(widget);
  if (!owner) return nullptr;
  // An embedded button or pop-up is its view: role, name, state and actions are the view's. A
  // text field keeps the platform's element (its text) and takes its view's name.
  if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget)) return new ViewAccessible(widget);
  appkit::refreshEmbeddedControlName(*owner);
  return nullptr;
}

// Roles that are named by the label before them when nothing else names them.
bool labelledByNeighbour(NSAccessibilityRole role) {
  switch (role) {
    case NSAccessibilityTextFieldRole:
    case NSAccessibilitySliderRole:
    case NSAccessibilityIncrementorRole:
    case NSAccessibilityPopUpButtonRole:
    case NSAccessibilityProgressIndicatorRole:
    case NSAccessibilityGroupRole:
    case NSAccessibilityListRole:
      return true;
    default:
      return false;
  }
}

bool isLabel(NSAccessibilityRole role) {
  return role == NSAccessibilityStaticTextRole || role == NSAccessibilityCheckBoxRole ||
         role == NSAccessibilityRadioButtonRole;
}

std::string withoutTrailingColon(std::string text) {
  while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.pop_back();
  return text;
}

// The text of the label a person reads as the view's title: left of it on its row, else just
// above it, else the title of the box it sits in.
std::string titleElementText(const NSView& view) {
  auto superview = view.superview();
  if (!superview) return {};
  const NSRect f = view.frame();
  const bool flipped = superview->isFlipped();
  std::string left, above;
  double leftGap = std::numeric_limits<double>::max(), aboveGap = 48;
  for (const auto& sibling : superview->subviews()) {
    if (sibling.get() == &view || sibling->isHidden() || !isLabel(sibling->accessibilityRole())) continue;
    const std::string name = appkit::accessibilityNameOf(*sibling);
    if (name.empty()) continue;
    const NSRect g = sibling->frame();
    const double mid = NSMidY(g);
    if (mid >= NSMinY(f) && mid <= NSMaxY(f) && NSMaxX(g) <= NSMinX(f) + 4) {
      const double gap = NSMinX(f) - NSMaxX(g);
      if (gap < leftGap) {
        leftGap = gap;
        left = name;
      }
      continue;
    }
    const bool overlaps = NSMinX(g) < NSMaxX(f) && NSMaxX(g) > NSMinX(f);
    const double gap = flipped ? NSMinY(f) - NSMaxY(g) : NSMinY(g) - NSMaxY(f);
    if (overlaps && gap >= -4 && gap < aboveGap) {
      aboveGap = gap;
      above = name;
    }
  }
  if (!left.empty()) return withoutTrailingColon(left);
  if (!above.empty()) return withoutTrailingColon(above);
  if (superview->accessibilityRole() == NSAccessibilityGroupRole)
    return withoutTrailingColon(superview->accessibilityTitle());
  return {};
}

}  // namespace

namespace appkit {

void installAccessibility() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(factory);
  installKeyboardAccess();
}

QAccessible::Role qtRole(NSAccessibilityRole role) {
  switch (role) {
    case NSAccessibilityUnknownRole: return QAccessible::Client;
    case NSAccessibilityGroupRole: return QAccessible::Grouping;
    case NSAccessibilityButtonRole: return QAccessible::Button;
    case NSAccessibilityCheckBoxRole: return QAccessible::CheckBox;
    case NSAccessibilityRadioButtonRole: return QAccessible::RadioButton;
    case NSAccessibilitySliderRole: return QAccessible::Slider;
    case NSAccessibilityIncrementorRole: return QAccessible::SpinBox;
    case NSAccessibilityTabGroupRole: return QAccessible::PageTabList;
    case NSAccessibilityTabRole: return QAccessible::PageTab;
    case NSAccessibilityStaticTextRole: return QAccessible::StaticText;
    case NSAccessibilityTextFieldRole: return QAccessible::EditableText;
    case NSAccessibilityPopUpButtonRole: return QAccessible::ComboBox;
    case NSAccessibilityListRole: return QAccessible::List;
    case NSAccessibilityCellRole: return QAccessible::ListItem;
    case NSAccessibilityImageRole: return QAccessible::Graphic;
    case NSAccessibilityProgressIndicatorRole: return QAccessible::ProgressBar;
    case NSAccessibilityToolbarRole: return QAccessible::ToolBar;
    case NSAccessibilityWindowRole: return QAccessible::Window;
    case NSAccessibilityDialogRole: return QAccessible::Dialog;
    case NSAccessibilityAlertRole: return QAccessible::AlertMessage;
  }
  return QAccessible::Client;
}

std::string accessibilityNameOf(const NSView& view) {
  std::string name = view.accessibilityLabel();
  if (name.empty()) name = view.accessibilityTitle();
  if (name.empty()) name = view.toolTip();
  if (name.empty() && labelledByNeighbour(view.accessibilityRole())) name = titleElementText(view);
  if (name.empty())
    if (auto image = view.accessibilityImage()) name = NSAccessibilityWordsFromName(image->name());
  return name;
}

void embeddedControlAttached(QWidget& control) {
  // The element made before the control was the view's (while it was being set up) is dropped:
  // the next one asked for is made knowing its view. A control nobody asked about has none.
  if (!askedWidgets().count(&control)) return;
  if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&control))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void refreshEmbeddedControlName(NSView& view) {
  QWidget* control = qtbridge::contentWidget(view);
  if (!control) return;
  if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)) return;  // read from the view
  const bool ownName = qobject_cast<QLabel*>(control) != nullptr;
  QString name;
  if (!view.accessibilityLabel().empty()) name = qtbridge::qs(view.accessibilityLabel());
  else if (!ownName) name = qtbridge::qs(accessibilityNameOf(view));
  if (control->accessibleName() != name) control->setAccessibleName(name);
  const QString help = qtbridge::qs(view.toolTip());
  if (control->accessibleDescription() != help) control->setAccessibleDescription(help);
}

namespace {
// The early connection's end; made once and never destroyed, so that no exit order matters.
std::shared_future<void>& busConnected() {
  static auto* connected = new std::shared_future<void>();
  return *connected;
}
}  // namespace

void connectAccessibilityBusEarly() {
  if (!busConnected().valid()) busConnected() = startWarmUp([] { QDBusConnection::sessionBus(); });
}

void awaitAccessibilityBus() {
  if (busConnected().valid()) busConnected().wait();
}

bool accessibilityListening() {
  if (observer()) return true;
  // Until a window is on screen no assistive technology has seen an element, and asking would
  // make Qt set its bridge up now (names are refreshed whenever an element is asked for).
  static bool windowShown = false;
  if (!windowShown) {
    const auto windows = QGuiApplication::topLevelWindows();
    windowShown = std::any_of(windows.begin(), windows.end(), [](QWindow* w) { return w->isVisible(); });
    if (!windowShown) return false;
  }
  awaitAccessibilityBus();
  return QAccessible::isActive();
}

void accessibilityViewChanged(NSView& view, bool partsChanged) {
  if (!accessibilityListening()) return;
  QWidget* widget = qtbridge::qtWidget(view);
  if (!widget) return;
  if (QWidget* control = qtbridge::contentWidget(view)) {
    refreshEmbeddedControlName(view);
    widget = control;
  }
  if (ViewAccessible* element = ViewAccessible::existing(widget)) element->announceChanges(partsChanged);
}

void postAccessibilityEvent(QAccessibleEvent& event) {
  QAccessible::updateAccessibility(&event);
  if (observer()) observer()(&event);
}

}  // namespace appkit

namespace qtbridge {

QAccessibleInterface* accessibleElement(const NSView& view) {
  QWidget* widget = contentWidget(view);
  if (widget) appkit::refreshEmbeddedControlName(const_cast<NSView&>(view));
  else widget = qtWidget(view);
  return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

QAccessibleInterface* accessibleElement(const NSWindow& window) {
  QWidget* widget = qtWindow(window);
  return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

void setAccessibilityEventObserver(std::function<void(QAccessibleEvent*)> fn) { observer() = std::move(fn); }

}  // namespace qtbridge
