/*
 * Shows a text value through a QLineEdit while the field is editable and through a QLabel
 * otherwise. The value itself is stored in NSControl and the Qt widget mirrors it, while the
 * field's own settings live in FieldImpl. Many setters store a setting and call rebuildField,
 * which makes a new widget only when the kind must change and leaves the rest to applyLook. Typing
 * travels the other way: the line edit's signals reach userTypedText, userPressedReturn and
 * userEndedEditing, which store the text, tell the delegate and observers, and send the action.
 */
#include "AppKit/NSTextField.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>

#include "Foundation/Formatter.h"
#include "Foundation/NotificationCenter.h"
#include "QtBridge.h"

struct NSTextField::FieldImpl {
  std::string placeholder;
  bool editable = true, selectable = true, bezeled = true, bordered = false, drawsBackground = true, wraps = false;
  // True from the user's first accepted change until userEndedEditing, so that begin and end
  // callbacks come in pairs.
  bool editing = false;
  NSColor textColor = NSColor::controlTextColor();
  NSColor background = NSColor::whiteColor();
  // Borrowed: the delegate must outlive the field or be reset first.
  NSTextFieldDelegate* delegate = nullptr;
  std::shared_ptr<NSFormatter> formatter;
  QPointer<QLineEdit> edit;
  QPointer<QLabel> label;
};

namespace {
Qt::Alignment qtAlignment(NSTextAlignment a) {
  Qt::Alignment v = Qt::AlignVCenter;
  return v | (a == NSTextAlignmentRight ? Qt::AlignRight : a == NSTextAlignmentCenter ? Qt::AlignHCenter : Qt::AlignLeft);
}
}  // namespace

namespace {
// The field's Qt widget: a line edit while it is editable, a label otherwise. A widget is made
// only when there is none of the right kind; every other change is applied to the one there
// (making widgets anew for each setter made a label cost a handful of them).
void applyLook(NSTextField& field, NSTextField::FieldImpl& f) {
  QWidget* w = f.edit ? static_cast<QWidget*>(f.edit.data()) : static_cast<QWidget*>(f.label.data());
  if (!w) return;
  if (f.edit) {
    f.edit->setFrame(f.bezeled || f.bordered);
    f.edit->setAlignment(qtAlignment(field.alignment()));
  } else {
    f.label->setAlignment(qtAlignment(field.alignment()));
    f.label->setTextInteractionFlags(f.selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    f.label->setWordWrap(f.wraps);
    f.label->setFrameStyle(f.bordered || f.bezeled ? QFrame::Panel | QFrame::Sunken : QFrame::NoFrame);
  }
  w->setFont(qtbridge::qtFont(field.font()));
  const QColor tc = qtbridge::qtColor(field.isEnabled() ? f.textColor : NSColor::disabledControlTextColor());
  const QColor bg = qtbridge::qtColor(f.background);
  // Most setters change nothing of the colours: the palette is only made anew when they change.
  const QPalette& current = w->palette();
  // The attribute tells a palette set on this widget from one inherited from its parent, which
  // would follow the parent's changes.
  const bool colorsSet = w->testAttribute(Qt::WA_SetPalette) && current.color(QPalette::Text) == tc &&
                         current.color(QPalette::WindowText) == tc && current.color(QPalette::Base) == bg &&
                         current.color(QPalette::Window) == bg;
  if (!colorsSet) {
    QPalette p = current;
    // A line edit paints with Text and Base, a label with WindowText and Window; setting all four
    // serves both.
    p.setColor(QPalette::Text, tc);
    p.setColor(QPalette::WindowText, tc);
    p.setColor(QPalette::Base, bg);
    p.setColor(QPalette::Window, bg);
    w->setPalette(p);
  }
  w->setAutoFillBackground(f.drawsBackground && !f.editable);
  w->setEnabled(field.isEnabled());
}

void rebuildField(NSTextField& field, NSTextField::FieldImpl& f) {
  const bool fits = f.editable ? bool(f.edit) : bool(f.label);
  if (!fits) {
    // The stored text is carried into the new widget, so a change of kind keeps the value.
    QString text = qtbridge::qs(field.NSControl::stringValue());
    f.edit = nullptr;
    f.label = nullptr;
    QWidget* w;
    if (f.editable) {
      auto* e = new QLineEdit(text);
      e->setPlaceholderText(qtbridge::qs(f.placeholder));
      NSTextField* self = &field;
      // textEdited comes from the user's edits and not from setText, so setStringValue does not
      // loop back into userTypedText.
      QObject::connect(e, &QLineEdit::textEdited, e, [self](const QString& t) { self->userTypedText(qtbridge::ss(t)); });
      QObject::connect(e, &QLineEdit::returnPressed, e, [self] { self->userPressedReturn(); });
      QObject::connect(e, &QLineEdit::editingFinished, e, [self] { self->userEndedEditing(); });
      f.edit = e;
      w = e;
    } else {
      auto* l = new QLabel(text);
      f.label = l;
      w = l;
    }
    applyLook(field, f);
    qtbridge::setContentWidget(field, w);
    return;
  }
  applyLook(field, f);
}
}  // namespace

NSTextField::NSTextField(NSRect frame) : NSControl(frame), f_(std::make_unique<FieldImpl>()) { rebuildField(*this, *f_); }
NSTextField::NSTextField(NSRect frame, bool editable) : NSControl(frame), f_(std::make_unique<FieldImpl>()) {
  f_->editable = editable;
  rebuildField(*this, *f_);
}
NSTextField::~NSTextField() = default;

std::shared_ptr<NSTextField> NSTextField::labelWithString(const std::string& text) {
  std::shared_ptr<NSTextField> f(new NSTextField(NSMakeRect(0, 0, 100, 17), false));
  // Written straight to the fields, so that one rebuildField applies them together.
  f->f_->selectable = false;
  f->f_->bezeled = false;
  f->f_->drawsBackground = false;
  f->setStringValue(text);
  rebuildField(*f, *f->f_);
  // sizeHint depends on text and frame style, so it is read after both are applied.
  if (auto* l = f->f_->label.data()) f->setFrameSize(NSMakeSize(l->sizeHint().width(), l->sizeHint().height()));
  return f;
}

std::shared_ptr<NSTextField> NSTextField::textFieldWithString(const std::string& text) {
  auto f = std::make_shared<NSTextField>(NSMakeRect(0, 0, 100, 22));
  f->setStringValue(text);
  return f;
}

std::string NSTextField::stringValue() const { return NSControl::stringValue(); }
void NSTextField::setStringValue(const std::string& value) {
  NSControl::setStringValue(value);
  QString t = qtbridge::qs(value);
  // setText moves the caret to the end and clears the undo history, so equal text is left alone.
  if (f_->edit && f_->edit->text() != t) f_->edit->setText(t);
  if (f_->label) f_->label->setText(t);
}

std::string NSTextField::placeholderString() const { return f_->placeholder; }
void NSTextField::setPlaceholderString(const std::string& text) {
  f_->placeholder = text;
  if (f_->edit) f_->edit->setPlaceholderText(qtbridge::qs(text));
}
bool NSTextField::isEditable() const { return f_->editable; }
void NSTextField::setEditable(bool flag) {
  if (f_->editable == flag) return;
  f_->editable = flag;
  rebuildField(*this, *f_);
}
bool NSTextField::isSelectable() const { return f_->selectable; }
void NSTextField::setSelectable(bool flag) {
  f_->selectable = flag;
  if (f_->label) f_->label->setTextInteractionFlags(flag ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
}
bool NSTextField::isBezeled() const { return f_->bezeled; }
void NSTextField::setBezeled(bool flag) {
  f_->bezeled = flag;
  rebuildField(*this, *f_);
}
bool NSTextField::isBordered() const { return f_->bordered; }
void NSTextField::setBordered(bool flag) {
  f_->bordered = flag;
  rebuildField(*this, *f_);
}
bool NSTextField::drawsBackground() const { return f_->drawsBackground; }
void NSTextField::setDrawsBackground(bool flag) {
  f_->drawsBackground = flag;
  rebuildField(*this, *f_);
}
bool NSTextField::wraps() const { return f_->wraps; }
void NSTextField::setWraps(bool flag) {
  if (f_->wraps == flag) return;
  f_->wraps = flag;
  if (f_->label) f_->label->setWordWrap(flag);
}
NSColor NSTextField::textColor() const { return f_->textColor; }
void NSTextField::setTextColor(const NSColor& color) {
  f_->textColor = color;
  rebuildField(*this, *f_);
}
NSColor NSTextField::backgroundColor() const { return f_->background; }
void NSTextField::setBackgroundColor(const NSColor& color) {
  f_->background = color;
  rebuildField(*this, *f_);
}
void NSTextField::setEnabled(bool enabled) {
  // Base class first, since applyLook reads isEnabled() back from the field; setFont and
  // setAlignment keep the same order.
  NSControl::setEnabled(enabled);
  rebuildField(*this, *f_);
}
void NSTextField::setFont(const NSFont& font) {
  NSControl::setFont(font);
  rebuildField(*this, *f_);
}
void NSTextField::setAlignment(NSTextAlignment alignment) {
  NSControl::setAlignment(alignment);
  rebuildField(*this, *f_);
}
bool NSTextField::acceptsFirstResponder() const { return f_->editable && isEnabled(); }

NSAccessibilityRole NSTextField::accessibilityRole() const {
  return f_->editable ? NSAccessibilityTextFieldRole : NSAccessibilityStaticTextRole;
}
// An editable field is named by its placeholder and has its text as value; a label's text is its
// name, and its value is empty.
std::string NSTextField::accessibilityTitle() const { return f_->editable ? f_->placeholder : stringValue(); }
std::string NSTextField::accessibilityValue() const { return f_->editable ? stringValue() : std::string(); }

NSTextFieldDelegate* NSTextField::delegate() const { return f_->delegate; }
void NSTextField::setDelegate(NSTextFieldDelegate* delegate) { f_->delegate = delegate; }
std::shared_ptr<NSFormatter> NSTextField::formatter() const { return f_->formatter; }
void NSTextField::setFormatter(std::shared_ptr<NSFormatter> formatter) { f_->formatter = std::move(formatter); }

void NSTextField::selectText() {
  if (!f_->edit) return;
  f_->edit->setFocus(Qt::OtherFocusReason);
  f_->edit->selectAll();
}

// Positions count QString's UTF-16 units, not bytes of the std::string. Without a selection the
// result is the caret position with length 0; a label gives an empty range.
NSRange NSTextField::selectedRange() const {
  if (!f_->edit) return {};
  const QLineEdit& e = *f_->edit;
  if (!e.hasSelectedText()) return NSMakeRange(static_cast<unsigned long>(e.cursorPosition()), 0);
  return NSMakeRange(static_cast<unsigned long>(e.selectionStart()), static_cast<unsigned long>(e.selectionLength()));
}

void NSTextField::setSelectedRange(NSRange range) {
  if (!f_->edit) return;
  QLineEdit& e = *f_->edit;
  const auto size = static_cast<unsigned long>(e.text().size());
  // Clamped by what is left rather than by adding, so a huge length cannot overflow. With 5
  // characters, location 3 and length 10 select 2; location 9 becomes 5 with length 0, a caret at
  // the end.
  const auto start = std::min(range.location, size);
  const auto length = std::min(range.length, size - start);
  if (length == 0) {
    e.deselect();
    e.setCursorPosition(static_cast<int>(start));
  } else {
    e.setSelection(static_cast<int>(start), static_cast<int>(length));
  }
}

// Returns whether the text was accepted. The formatter is asked first, and the delegate only if it
// agrees. If "12a" is refused where "12" is stored, the widget goes back to "12" and neither the
// begin nor the change callbacks run.
bool NSTextField::userTypedText(const std::string& text) {
  if (!f_->editable || !isEnabled()) return false;
  // Delegate or observers may drop the last reference while the field is still in use below.
  auto keep = weak_from_this().lock();
  const bool formatted =
      !f_->formatter || f_->formatter->isPartialStringValidNewEditingStringErrorDescription(text, nullptr, nullptr);
  if (!formatted || (f_->delegate && !f_->delegate->controlTextShouldChangeTo(*this, text))) {
    if (f_->edit) {
      bool blocked = f_->edit->blockSignals(true);
      f_->edit->setText(qtbridge::qs(stringValue()));
      f_->edit->blockSignals(blocked);
    }
    return false;
  }
  if (!f_->editing) {
    f_->editing = true;
    if (f_->delegate) f_->delegate->controlTextDidBeginEditing(*this);
    NSNotificationCenter::defaultCenter().postNotificationName(NSControlTextDidBeginEditingNotification, this);
  }
  NSControl::setStringValue(text);
  // Text typed into the widget already matches, and leaving it alone keeps the caret in place.
  if (f_->edit && f_->edit->text() != qtbridge::qs(text)) {
    bool blocked = f_->edit->blockSignals(true);
    f_->edit->setText(qtbridge::qs(text));
    f_->edit->blockSignals(blocked);
  }
  if (f_->delegate) f_->delegate->controlTextDidChange(*this);
  NSNotificationCenter::defaultCenter().postNotificationName(NSControlTextDidChangeNotification, this);
  return true;
}

// Qt emits editingFinished on Return as well as on loss of focus. Clearing the flag before the
// callbacks makes a second or nested call return at once, so the action is sent once per edit.
void NSTextField::userEndedEditing() {
  if (!f_->editing) return;
  f_->editing = false;
  auto keep = weak_from_this().lock();
  if (f_->delegate) f_->delegate->controlTextDidEndEditing(*this);
  NSNotificationCenter::defaultCenter().postNotificationName(NSControlTextDidEndEditingNotification, this);
  sendAction();
}

// Return arrives before editingFinished. After typing it ends the edit, which sends the action;
// without typing it sends the action alone, and the editingFinished that follows finds the flag
// clear.
void NSTextField::userPressedReturn() {
  if (f_->editing) {
    userEndedEditing();
    return;
  }
  if (f_->editable && isEnabled()) sendAction();
}
