#pragma once
// A single-line text field, editable or a label. Main thread only. Every text change made by
// the user reaches the delegate's controlTextDidChange and posts
// NSControlTextDidChangeNotification (object: the field); setStringValue sends neither.
// A user's edit is checked first by the field's formatter (its partial-string check), then by
// the delegate's controlTextShouldChangeTo; a refusal of either keeps the previous text and
// sends no change call. The program's setStringValue is not checked.
#include <memory>
#include <string>

#include "AppKit/NSColor.h"
#include "AppKit/NSControl.h"

class NSFormatter;
class NSTextField;

inline constexpr const char* NSControlTextDidChangeNotification = "NSControlTextDidChangeNotification";
inline constexpr const char* NSControlTextDidEndEditingNotification = "NSControlTextDidEndEditingNotification";
inline constexpr const char* NSControlTextDidBeginEditingNotification = "NSControlTextDidBeginEditingNotification";

class NSTextFieldDelegate {
 public:
  virtual ~NSTextFieldDelegate() = default;
  virtual void controlTextDidBeginEditing(NSTextField&) {}
  virtual void controlTextDidChange(NSTextField&) {}
  virtual void controlTextDidEndEditing(NSTextField&) {}
  // Asked before a user edit is accepted; NO keeps the previous text (a formatter's partial check).
  virtual bool controlTextShouldChangeTo(NSTextField&, const std::string& /*proposed*/) { return true; }
};

class NSTextField : public NSControl {
 public:
  explicit NSTextField(NSRect frame = NSRect{});
  ~NSTextField() override;
  static std::shared_ptr<NSTextField> labelWithString(const std::string& text);  // not editable, no border
  static std::shared_ptr<NSTextField> textFieldWithString(const std::string& text);

  std::string stringValue() const override;
  void setStringValue(const std::string& value) override;
  std::string placeholderString() const;
  void setPlaceholderString(const std::string& text);
  bool isEditable() const;
  void setEditable(bool flag);
  bool isSelectable() const;
  void setSelectable(bool flag);
  bool isBezeled() const;
  void setBezeled(bool flag);
  bool isBordered() const;
  void setBordered(bool flag);
  bool drawsBackground() const;
  void setDrawsBackground(bool flag);
  // A label whose text wraps: words that pass the frame's width go on to the next line (NO at
  // first: one line for each line of the text).
  bool wraps() const;
  void setWraps(bool flag);
  NSColor textColor() const;
  void setTextColor(const NSColor& color);
  NSColor backgroundColor() const;
  void setBackgroundColor(const NSColor& color);
  void setEnabled(bool enabled) override;
  void setFont(const NSFont& font) override;
  void setAlignment(NSTextAlignment alignment) override;
  bool acceptsFirstResponder() const override;
  // A label is static text named by its text; an editable field shows its text as its value.
  NSAccessibilityRole accessibilityRole() const override;
  std::string accessibilityTitle() const override;
  std::string accessibilityValue() const override;

  NSTextFieldDelegate* delegate() const;
  void setDelegate(NSTextFieldDelegate* delegate);  // not owned
  // The formatter consulted on every user edit (held by the field); null for none.
  std::shared_ptr<NSFormatter> formatter() const;
  void setFormatter(std::shared_ptr<NSFormatter> formatter);

  // The selection of an editable field (nothing for a label). selectText puts the keyboard
  // focus in the field and selects its whole text; setSelectedRange selects a run of it (cut
  // to the text; length 0 puts the insertion point there). selectedRange answers {0, 0} for a
  // label.
  void selectText();
  NSRange selectedRange() const;
  void setSelectedRange(NSRange range);

  // What a user's typing does (tests drive it): the formatter's and the delegate's checks, the
  // text, the change calls. YES when the text was accepted.
  bool userTypedText(const std::string& text);
  void userEndedEditing();                      // the end-editing call and notification, then the action
  // Return typed in the field: ends an edit as userEndedEditing does; with no edit going on,
  // the action alone.
  void userPressedReturn();

  struct FieldImpl;

 protected:
  // A field that starts editable or as a label (its widget then made once, of that kind).
  NSTextField(NSRect frame, bool editable);

 private:
  std::unique_ptr<FieldImpl> f_;
};
