#pragma once
// Formatters that a text field consults while the user types (AppKit/NSTextField.h:
// setFormatter). Main thread, like the fields that hold them.
#include <string>

class NSFormatter {
 public:
  virtual ~NSFormatter() = default;
  // Asked with the whole text an edit would give, before the edit is accepted. YES accepts
  // it. NO refuses it: the field keeps the text it had. newEditingString and errorDescription
  // (either may be null) are the formatter's to fill; the field does not read them. The base
  // accepts every text.
  virtual bool isPartialStringValidNewEditingStringErrorDescription(const std::string& partialString,
                                                                    std::string* newEditingString,
                                                                    std::string* errorDescription) const;
};

// The formatter of number fields. Its own partial check is the base's (every text passes);
// subclasses narrow it.
class NSNumberFormatter : public NSFormatter {};
