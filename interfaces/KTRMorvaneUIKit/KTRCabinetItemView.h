#pragma once
// The view the kit makes for a cabinet item (KTRToolbarItem of an identifier
// "KTRToolbarItemCabinetItem" + "NN-" + path, NN its position from 0): a tile 117 x 108 with the
// scanner button it stands for (NN + 1) drawn at its top, the caption label below it and a second
// label at its foot. Main thread only.
//
// - cabinetPathLabel: the caption; unbordered, not editable, white text on (50, 177, 198) until
//   its owner makes it editable for a rename.
// - cabinetDateLabel: small white text below it, on up to two lines.
// - cabinetPath: the path the identifier carries after its "NN-".
// A left mouse press anywhere on the tile (the caption label included while it is not being
// edited) sends the action with the tile as sender, the press being the application's current
// event (its location and click count tell where and how often). A right press reaches the bar
// the tile stands on.
//
// Accessibility: a button named by its caption; Space or an assistive press sends the action
// with no mouse event current.
#include <memory>
#include <string>

#include "AppKit/NSControl.h"
#include "KTRMorvaneUIKit/KTRLabel.h"

class KTRCabinetItemView : public NSControl {
 public:
  static constexpr double kWidth = 117;
  static constexpr double kHeight = 108;

  explicit KTRCabinetItemView(const std::string& identifier);
  ~KTRCabinetItemView() override;

  // The parts of an identifier: the position after the prefix (-1 when there is none) and the
  // path after "NN-" ("" when the identifier is not a cabinet item's).
  static long positionOfIdentifier(const std::string& identifier);
  static std::string pathOfIdentifier(const std::string& identifier);

  std::shared_ptr<KTRLabel> cabinetPathLabel() const;
  std::shared_ptr<KTRLabel> cabinetDateLabel() const;
  const std::string& cabinetPath() const;
  // The scanner button the tile stands for: its position + 1.
  long buttonNumber() const;

  void drawRect(NSRect dirtyRect) override;
  void mouseDown(const NSEvent& event) override;
  void mouseEntered(const NSEvent& event) override;
  void mouseExited(const NSEvent& event) override;
  bool acceptsFirstResponder() const override { return true; }
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityButtonRole; }
  std::string accessibilityTitle() const override;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
