/*
 * Gives the kit's panels their common style and turns the window's will-close notification into a
 * call of panelWillClose(), until the destructor removes the observer.
 */
#include "KTRMorvaneUIKit/KTRPanel.h"

#include "Foundation/NotificationCenter.h"
#include "KTRPanelContent.h"

KTRPanel::KTRPanel(NSRect contentRect, unsigned long styleMask) : NSWindow(contentRect, styleMask) {
  ktrpanel::stylePanel(*this);
  const NSWindow* self = this;
  NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
      this, [this](const NSNotification&) { panelWillClose(); }, NSWindowWillCloseNotification, self);
}

KTRPanel::~KTRPanel() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void KTRPanel::closePanel() { close(); }
