/*
 * Passes the request to open the dialog on to the shared Controller and holds no state.
 */
#include "Morvane/ScannerUtility/ScannerUtility.h"

#include "Morvane/ScannerUtility/Controller.h"

ScannerUtility* ScannerUtility::sharedScannerUtility() {
    static ScannerUtility* shared = new ScannerUtility();
    return shared;
}

void ScannerUtility::openUtility() { Controller::sharedController().openScannerUtility(); }
