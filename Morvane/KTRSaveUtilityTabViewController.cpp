#include "Morvane/KTRSaveUtilityTabViewController.h"

KTRSaveUtilityTabViewController::KTRSaveUtilityTabViewController(NSRect frame)
    : view_(std::make_shared<NSView>(frame)) {}

KTRSaveUtilityTabViewController::~KTRSaveUtilityTabViewController() = default;
