/*
 * Builds the dialog window in code: a tab view with four pages above a row of three buttons. Each
 * control's action is a lambda that captures the owner by reference and calls one of its methods,
 * so an action may fire only while the owner lives. The position alignment and power save pages
 * store their controls in the owner as they are built; the window, the tabs and the buttons are
 * stored at the end. The owner then removes the tabs its settings do not enable and fills in the
 * values.
 */
#include "Morvane/ScannerUtility/ScannerUtilityInterface.h"

#include <memory>

#include "AppKit/NSBox.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSFont.h"
#include "AppKit/NSImageView.h"
#include "AppKit/NSMatrix.h"
#include "AppKit/NSPopUpButton.h"
#include "AppKit/NSStepper.h"
#include "AppKit/NSTabView.h"
#include "AppKit/NSTabViewItem.h"
#include "AppKit/NSTextField.h"
#include "AppKit/NSWindow.h"
#include "Foundation/Localization.h"
#include "Morvane/ScannerUtility/ScannerUtilityView.h"

namespace {

constexpr const char* kLocalizedTable = "MorvaneLocalized";

// Window and page geometry (points; origin bottom left).
constexpr double kWindowWidth = 560;
constexpr double kWindowHeight = 400;
constexpr double kMargin = 20;
constexpr double kButtonHeight = 28;
constexpr double kFontSize = 13;

std::string text(const std::string& key) { return NSLocalizedStringFromTable(key, kLocalizedTable); }

// The title is finished text, as in pushButton: callers localize it with text() first.
std::shared_ptr<NSTextField> label(const std::string& title, NSRect frame) {
    auto field = NSTextField::labelWithString(title);
    field->setFont(NSFont::systemFontOfSize(kFontSize));
    field->setFrame(frame);
    return field;
}

std::shared_ptr<NSButton> pushButton(const std::string& title, NSRect frame) {
    auto button = std::make_shared<NSButton>(frame);
    button->setButtonType(NSButtonTypeMomentaryPushIn);
    button->setBezelStyle(NSBezelStyleRounded);
    button->setTitle(title);
    return button;
}

// The identifier is also the settings key that enables the tab, and the owner finds its tabs by
// it, so only the label is localized.
std::shared_ptr<NSTabViewItem> page(const std::string& identifier, NSRect frame) {
    auto item = std::make_shared<NSTabViewItem>(identifier);
    item->setLabel(ScannerUtilityInterface::labelOfTab(identifier));
    item->setView(std::make_shared<NSView>(frame));
    return item;
}

// The origin is at the bottom left, so rows are placed down from top: on a page 300 points high,
// top - 42 puts the label's lower edge at 258.
void buildPositionAlignment(ScannerUtilityView& owner, NSView& view) {
    const double top = view.frame().size.height;
    view.addSubview(label(text("Source:"), NSMakeRect(kMargin, top - 42, 62, 22)));
    // Left empty here; initPositionAlignment adds the source.
    owner.cboScannerUtilityAlignmentSource = std::make_shared<NSPopUpButton>(NSMakeRect(90, top - 46, 164, 28));
    owner.cboScannerUtilityAlignmentSource->setAction([&owner](NSControl&) { owner.changeAlignmentSource(nullptr); });
    view.addSubview(owner.cboScannerUtilityAlignmentSource);
    owner.buttonAlignmentScan = pushButton(text("Scan"), NSMakeRect(270, top - 46, 100, kButtonHeight));
    owner.buttonAlignmentScan->setAction([&owner](NSControl&) { owner.doAlignmentScan(nullptr); });
    view.addSubview(owner.buttonAlignmentScan);

    // The preview: 240 x 180 points, showing a window of 120 x 90 pre-scan pixels enlarged twice.
    auto frame = std::make_shared<NSBox>(NSMakeRect(kMargin - 2, 52, 244, 184));
    // The box stands out 2 points on each side of the preview: x 18 against 20, width 244 against
    // 240.
    frame->setBoxType(NSBoxPrimary);
    view.addSubview(frame);
    owner.AlignmentPreview = std::make_shared<NSImageView>(NSMakeRect(kMargin, 54, 240, 180));
    // The view does no scaling of its own, because showPreviewImageSavePath already draws the
    // image at the size that fits.
    owner.AlignmentPreview->setImageScaling(NSImageScaleNone);
    view.addSubview(owner.AlignmentPreview);

    // The arrows, as a cross to the right of the preview.
    const double cx = 380, cy = 130, w = 64, h = kButtonHeight;
    // Around the center (380, 130), Up covers y 154 to 182, Down y 78 to 106, Left x 308 to 372
    // and Right x 388 to 452.
    owner.buttonAlignmentUp = pushButton(text("Up"), NSMakeRect(cx - w / 2, cy + 24, w, h));
    owner.buttonAlignmentDown = pushButton(text("Down"), NSMakeRect(cx - w / 2, cy - 24 - h, w, h));
    owner.buttonAlignmentLeft = pushButton(text("Left"), NSMakeRect(cx - w - 8, cy - h / 2, w, h));
    owner.buttonAlignmentRight = pushButton(text("Right"), NSMakeRect(cx + 8, cy - h / 2, w, h));
    owner.buttonAlignmentUp->setAction([&owner](NSControl&) { owner.doAlignmentUp(nullptr); });
    owner.buttonAlignmentDown->setAction([&owner](NSControl&) { owner.doAlignmentDown(nullptr); });
    owner.buttonAlignmentLeft->setAction([&owner](NSControl&) { owner.doAlignmentLeft(nullptr); });
    owner.buttonAlignmentRight->setAction([&owner](NSControl&) { owner.doAlignmentRight(nullptr); });
    for (const auto& arrow : {owner.buttonAlignmentUp, owner.buttonAlignmentDown, owner.buttonAlignmentLeft,
                              owner.buttonAlignmentRight})
        view.addSubview(arrow);

    // A hint, replaced by the reason when the tab cannot be used.
    owner.txtAlignmentStatus = label(text("Scan, then move the window onto the corner of the bed."),
                                     NSMakeRect(kMargin, 22, view.frame().size.width - 2 * kMargin, 20));
    view.addSubview(owner.txtAlignmentStatus);
}

void buildPowerSave(ScannerUtilityView& owner, NSView& view) {
    const double top = view.frame().size.height;
    view.addSubview(label(text("When the scanner is idle:"), NSMakeRect(kMargin, top - 40, 400, 22)));

    owner.PowerSaveMode = std::make_shared<NSMatrix>(NSMakeRect(kMargin + 16, top - 130, 400, 84), NSRadioModeMatrix, 3, 1);
    // The titles must stay in the order of the modes 0, 1 and 2, because ScannerUtilityChangeMode
    // switches on the cell whose index equals the mode.
    const char* titles[] = {"Keep the lamp on", "Turn the lamp off after the wait time",
                            "Hibernate after the wait time"};
    const auto cells = owner.PowerSaveMode->cells();
    // The bound of 3 keeps the index inside titles, whatever number of cells the matrix reports.
    for (size_t i = 0; i < cells.size() && i < 3; ++i) {
        cells[i]->setTitle(text(titles[i]));
        cells[i]->setFont(NSFont::systemFontOfSize(kFontSize));
    }
    // The cast in this action relies on the sender being the matrix itself.
    owner.PowerSaveMode->setAction(
        [&owner](NSControl& sender) { owner.ScannerUtilityRadioChange(static_cast<NSMatrix&>(sender)); });
    view.addSubview(owner.PowerSaveMode);

    // The field, the stepper and the caption sit inside the box, so that setPowerSaveCtl can
    // switch them together through it.
    owner.boxTimeOut = std::make_shared<NSBox>(NSMakeRect(kMargin, top - 220, 300, 76));
    owner.boxTimeOut->setTitle(text("Wait time"));
    owner.txtPowerSaveWaitTime = NSTextField::textFieldWithString("");
    owner.txtPowerSaveWaitTime->setFrame(NSMakeRect(16, 14, 56, 26));
    owner.txtPowerSaveWaitTime->setAlignment(NSTextAlignmentRight);
    // As the field's delegate the owner gets each edit in controlTextDidChange, where the range is
    // checked.
    owner.txtPowerSaveWaitTime->setDelegate(&owner);
    owner.boxTimeOut->addSubview(owner.txtPowerSaveWaitTime);
    owner.stPowerSaveWaitTime = std::make_shared<NSStepper>(NSMakeRect(76, 14, 20, 26));
    // A provisional range; initPowerSave replaces it with the limits from the settings.
    owner.stPowerSaveWaitTime->setMinValue(0);
    owner.stPowerSaveWaitTime->setMaxValue(999);
    owner.stPowerSaveWaitTime->setAction(
        [&owner](NSControl& sender) { owner.stepWaitTime(static_cast<NSStepper&>(sender)); });
    owner.boxTimeOut->addSubview(owner.stPowerSaveWaitTime);
    owner.boxTimeOut->addSubview(label(text("minutes"), NSMakeRect(104, 16, 120, 22)));
    view.addSubview(owner.boxTimeOut);

    // Placed outside the box, because it can be usable in mode 0, when the box's controls are off.
    owner.PowerSaveButtonDefault = pushButton(text("Default"), NSMakeRect(340, top - 206, 100, kButtonHeight));
    owner.PowerSaveButtonDefault->setAction([&owner](NSControl&) { owner.scanerUtility_PowerSaveDefault(nullptr); });
    view.addSubview(owner.PowerSaveButtonDefault);
}

// For pages without controls: one line of text that keeps the margin of 20 points on both sides.
void buildNote(NSView& view, const std::string& note) {
    view.addSubview(label(note, NSMakeRect(kMargin, view.frame().size.height - 42, view.frame().size.width - 2 * kMargin, 22)));
}

}  // namespace

std::string ScannerUtilityInterface::labelOfTab(const std::string& identifier) {
    if (identifier == kEnablePositionAlignment) return text("Position Alignment");
    if (identifier == kEnablePowerSaveControl) return text("Power Save");
    if (identifier == kEnableCalibrateTime) return text("Calibrate Time");
    if (identifier == kEnableScanCounter) return text("Scan Counter");
    // An identifier without a label of its own is shown as it is.
    return identifier;
}

bool ScannerUtilityInterface::loadNibNamedOwner(const std::string& name, ScannerUtilityView& owner) {
    // Refused before anything is built, so the owner's outlets stay as they were.
    if (name != "ScannerUtility") return false;

    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, kWindowWidth, kWindowHeight), NSWindowStyleMaskTitled);
    window->setTitle(text("Scanner Utility"));
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, kWindowWidth, kWindowHeight));
    window->setContentView(content);

    // In the 560 by 400 window this gives 532 by 326 points, with 60 below for the buttons and 14
    // on the other sides.
    auto tabs = std::make_shared<NSTabView>(NSMakeRect(14, 60, kWindowWidth - 28, kWindowHeight - 74));
    // The pages are created at their final size because the builders place rows by the page's
    // height.
    const NSRect pageFrame = tabs->contentRect();
    for (const char* identifier : {kEnablePositionAlignment, kEnablePowerSaveControl, kEnableCalibrateTime,
                                   kEnableScanCounter}) {
        auto item = page(identifier, pageFrame);
        NSView& view = *item->view();
        // The std::string makes this a comparison of text; == on two char pointers would compare
        // addresses.
        if (std::string(identifier) == kEnablePositionAlignment) buildPositionAlignment(owner, view);
        else if (std::string(identifier) == kEnablePowerSaveControl) buildPowerSave(owner, view);
        else if (std::string(identifier) == kEnableCalibrateTime)
            buildNote(view, text("Calibration is started with Calibrate in the Settings menu."));
        else buildNote(view, text("This scanner has no scan counter settings."));
        tabs->addTabViewItem(item);
    }
    content->addSubview(tabs);

    auto help = pushButton(text("Help"), NSMakeRect(kMargin, 16, 90, kButtonHeight));
    help->setAction([&owner](NSControl&) { owner.scanerUtility_Help(nullptr); });
    // Counted from the right edge: Cancel covers x 340 to 436 and OK 444 to 540, 8 points apart
    // and 20 from the edge.
    auto cancel = pushButton(text("Cancel"), NSMakeRect(kWindowWidth - kMargin - 200, 16, 96, kButtonHeight));
    cancel->setAction([&owner](NSControl&) { owner.scanerUtility_Exit(nullptr); });
    auto ok = pushButton(text("OK"), NSMakeRect(kWindowWidth - kMargin - 96, 16, 96, kButtonHeight));
    // The Return key triggers OK.
    ok->setKeyEquivalent("\r");
    ok->setAction([&owner](NSControl&) { owner.scanerUtility_OK(nullptr); });
    for (const auto& button : {help, cancel, ok}) content->addSubview(button);

    // Set once all parts exist; the owner treats a null window as a failed load.
    owner.m_ScannerUtilityWindow = window;
    owner.ScannerUtilityTopView = tabs;
    owner.ScannerUtilityButtonOK = ok;
    owner.ScannerUtilityButtonCancel = cancel;
    owner.ScannerUtilityButtonHelp = help;
    return true;
}
