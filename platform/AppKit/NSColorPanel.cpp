/*
 * Provides one shared color panel, shown as a QColorDialog that is created on the first
 * orderFront(). The panel's own record holds the color and options, so they can be set before a
 * dialog exists, and later changes to color and alpha are copied to it. A pick in the dialog
 * reaches userPickedColor(), which stores it through setColor() and then runs the action.
 */
#include "AppKit/NSColorPanel.h"

#include <QColorDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>

#include "AppKitPrivate.h"
#include "QtBridge.h"

namespace {
NSColorPanel* gPanel = nullptr;
unsigned gPickerMask = NSColorPanelGrayModeMask | NSColorPanelRGBModeMask;
// Read once, when the panel's Impl is built. A later change leaves an existing panel's mode alone;
// setMode() changes that.
NSColorPanelMode gPickerMode = NSColorPanelModeRGB;
}  // namespace

struct NSColorPanel::Impl {
  NSColorPanelMode mode = gPickerMode;
  bool toolbar = true, alpha = false, visible = false;
  NSColor color = NSColor::whiteColor();
  NSColorPanelAction action;
  void* target = nullptr;
  // QPointer turns null if the dialog is deleted elsewhere, so the checks on it stay valid and
  // orderFront() makes a new one.
  QPointer<QColorDialog> dialog;
};

NSColorPanel::NSColorPanel() : d_(std::make_unique<Impl>()) {}
NSColorPanel::~NSColorPanel() = default;

NSColorPanel& NSColorPanel::sharedColorPanel() {
  appkit::ensureApplication();
  if (!gPanel) gPanel = new NSColorPanel();  // one per application, never destroyed
  return *gPanel;
}

bool NSColorPanel::sharedColorPanelExists() { return gPanel != nullptr; }
void NSColorPanel::setPickerMask(unsigned mask) { gPickerMask = mask; }
void NSColorPanel::setPickerMode(NSColorPanelMode mode) { gPickerMode = mode; }

NSColorPanelMode NSColorPanel::mode() const { return d_->mode; }
void NSColorPanel::setMode(NSColorPanelMode mode) { d_->mode = mode; }
bool NSColorPanel::showsToolbar() const { return d_->toolbar; }
void NSColorPanel::setShowsToolbar(bool flag) { d_->toolbar = flag; }
bool NSColorPanel::showsAlpha() const { return d_->alpha; }
void NSColorPanel::setShowsAlpha(bool flag) {
  d_->alpha = flag;
  if (d_->dialog) d_->dialog->setOption(QColorDialog::ShowAlphaChannel, flag);
}
NSColor NSColorPanel::color() const { return d_->color; }
void NSColorPanel::setColor(const NSColor& color) {
  // Gray mode stores only the gray value: pure red is kept as white 0.299. The space name is a
  // known one, so the conversion has a value to dereference.
  d_->color = d_->mode == NSColorPanelModeGray ? *color.colorUsingColorSpaceName(NSCalibratedWhiteColorSpace) : color;
  if (d_->dialog) {
    // Without blocking, setCurrentColor() would emit currentColorChanged, and a color set from
    // code would be handled as a user's pick and run the action.
    bool blocked = d_->dialog->blockSignals(true);
    d_->dialog->setCurrentColor(qtbridge::qtColor(d_->color));
    d_->dialog->blockSignals(blocked);
  }
}
const NSColorPanelAction& NSColorPanel::action() const { return d_->action; }
void NSColorPanel::setAction(NSColorPanelAction action) { d_->action = std::move(action); }
void* NSColorPanel::target() const { return d_->target; }
void NSColorPanel::setTarget(void* target) { d_->target = target; }

void NSColorPanel::makeKeyAndOrderFront() { orderFront(); }

void NSColorPanel::orderFront() {
  if (!d_->dialog) {
    d_->dialog = new QColorDialog();
    // Each change takes effect at once, so there is nothing for OK or Cancel to confirm.
    d_->dialog->setOption(QColorDialog::NoButtons, true);
    d_->dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    d_->dialog->setOption(QColorDialog::ShowAlphaChannel, d_->alpha);
    QObject::connect(d_->dialog, &QColorDialog::currentColorChanged, d_->dialog,
                     [this](const QColor& c) { userPickedColor(qtbridge::colorFromQt(c)); });
  }
  d_->dialog->setCurrentColor(qtbridge::qtColor(d_->color));
  d_->dialog->show();
  d_->dialog->raise();
  d_->visible = true;
}

void NSColorPanel::center() {
  // Has no effect before the first orderFront(), as there is no window to move.
  if (!d_->dialog) return;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect r = d_->dialog->frameGeometry();
  r.moveCenter(screen->availableGeometry().center());
  d_->dialog->move(r.topLeft());
}

void NSColorPanel::close() {
  // Hidden rather than deleted, so the next orderFront() reuses the dialog and its connection.
  if (d_->dialog) d_->dialog->hide();
  d_->visible = false;
}

bool NSColorPanel::isVisible() const { return d_->visible; }

void NSColorPanel::userPickedColor(const NSColor& color) {
  setColor(color);
  if (d_->action) {
    // Runs a copy, because the action may call setAction() and would otherwise destroy the
    // function being executed.
    auto action = d_->action;
    action(*this);
  }
}
