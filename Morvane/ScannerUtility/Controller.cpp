/*
 * Loads the settings plist on each opening and hands it to a newly made dialog view.
 */
#include "Morvane/ScannerUtility/Controller.h"

#include <memory>
#include <optional>

#include "Foundation/PropertyList.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "Morvane/ScannerUtility/ScannerUtilityView.h"

Controller& Controller::sharedController() {
    static Controller* shared = new Controller();
    return *shared;
}

bool Controller::OSVersionLess105() const { return false; }

void Controller::openScannerUtility() {
    auto view = std::make_shared<ScannerUtilityView>();
    const std::string path = KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneSettingsPlist();
    std::optional<PropertyList> settings = PropertyList::dictionaryWithContentsOfFile(path);
    // The dictionary stays in settings until the call returns; a failed read passes null, on which
    // the view returns at once.
    view->openScannerUtilityThePathOSVersionLess105(settings ? &*settings : nullptr, path, OSVersionLess105());
}
