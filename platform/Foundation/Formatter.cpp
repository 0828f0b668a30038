/*
 * The default check accepts every edit and writes to none of the output strings.
 */
#include "Foundation/Formatter.h"

bool NSFormatter::isPartialStringValidNewEditingStringErrorDescription(const std::string&, std::string*,
                                                                       std::string*) const {
  return true;
}
