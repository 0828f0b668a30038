/*
 * Adds an adjustable horizontal margin to an editable text field by setting the text margins of
 * the QLineEdit behind it.
 */
#include "KTRMorvaneUIKit/KTRTextField.h"

#include <QLineEdit>

#include "../AppKit/QtBridge.h"

namespace {
// Looks at the content widget first, then among its children, and null means no margin can be
// shown yet.
QLineEdit* lineEditOf(const NSView& view) {
  if (QWidget* content = qtbridge::contentWidget(view)) {
    if (auto* edit = qobject_cast<QLineEdit*>(content)) return edit;
    return content->findChild<QLineEdit*>();
  }
  if (QWidget* widget = qtbridge::qtWidget(view)) return widget->findChild<QLineEdit*>();
  return nullptr;
}
}  // namespace

std::shared_ptr<KTRTextField> KTRTextField::initWithFrame(NSRect frame) {
  return std::make_shared<KTRTextField>(frame);
}

KTRTextField::KTRTextField(NSRect frame) : NSTextField(frame) {
  setEditable(true);
  setSelectable(true);
}

KTRTextField::~KTRTextField() = default;

double KTRTextField::xMargin() const { return xMargin_; }

void KTRTextField::setXMargin(double margin) {
  // Negative margins become 0; fractions are kept here but cut for Qt, so 7.9 draws as 7.
  xMargin_ = margin < 0 ? 0 : margin;
  if (QLineEdit* edit = lineEditOf(*this)) {
    int m = static_cast<int>(xMargin_);
    edit->setTextMargins(m, 0, m, 0);
  }
}
