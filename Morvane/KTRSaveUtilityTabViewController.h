#pragma once
// The Save workspace. For now it holds its view. Main thread only.
#include <memory>

#include "AppKit/NSView.h"

class KTRSaveUtilityTabViewController {
 public:
  explicit KTRSaveUtilityTabViewController(NSRect frame);
  ~KTRSaveUtilityTabViewController();
  KTRSaveUtilityTabViewController(const KTRSaveUtilityTabViewController&) = delete;
  KTRSaveUtilityTabViewController& operator=(const KTRSaveUtilityTabViewController&) = delete;

  void awakeFromNib() {}
  std::shared_ptr<NSView> view() const { return view_; }

 private:
  std::shared_ptr<NSView> view_;
};
