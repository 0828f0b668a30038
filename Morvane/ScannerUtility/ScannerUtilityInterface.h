#pragma once
// The interface "ScannerUtility": the Scanner Utility's window with its tab view and controls,
// built in code. Loading it sets the owner's outlets, sends the controls' actions to the owner
// and makes the owner the minutes field's delegate. Main thread only.
#include <string>

class ScannerUtilityView;

class ScannerUtilityInterface {
public:
    // Builds the interface of that name for owner; NO for any other name.
    static bool loadNibNamedOwner(const std::string& name, ScannerUtilityView& owner);

    // The tab labels, by the tab items' identifiers (the Enable keys).
    static std::string labelOfTab(const std::string& identifier);
};
