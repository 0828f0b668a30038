#pragma once
// The small panel shown while scans are saved straight to disk, without the workspaces: one
// message, no controls. At most one exists at a time. Main thread only.
#include <memory>
#include <string>

#include "KTRMorvaneUIKit/KTRPanel.h"

class KTRNoUIPanel : public KTRPanel {
 public:
  // The panel that is up now, or null when there is none. It never makes one.
  static std::shared_ptr<KTRNoUIPanel> createNoUIPanel();
  // Shows the panel with message (the one already up gets the new message) and returns it.
  static std::shared_ptr<KTRNoUIPanel> showNoUIPanelWithMessage(const std::string& message);

  KTRNoUIPanel();
  ~KTRNoUIPanel() override;
  std::string message() const;
  void setMessage(const std::string& message);

 protected:
  // Closing forgets the panel: createNoUIPanel answers null afterwards.
  void panelWillClose() override;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
