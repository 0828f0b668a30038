#pragma once
// The base of the tool panels: a column of items (the tools' drop-down buttons, from the top),
// the effect being edited, and the delegate told about it. Subclasses build their tools and
// may override every operation. Main thread only.
//
//   applyEffectOperation / cancelEffectOperation: the current effect stops being current, then
//     the delegate gets effectPanelDidApplyEffect / effectPanelDidCancelEffect with it (nothing
//     happens while no effect is current). The calls run before they return.
//   turnAllControllersOffExceptController: closes every drop-down but the one given (all for
//     null); the current effect stays. turnAllControllersOff closes them all and cancels the
//     current effect. Both may be called again from inside the delegate's calls.
//   isApplyEnabled: a tool is open and an effect is current; applyIfEnabled then applies it.
#include <memory>
#include <vector>

#include "AppKit/NSView.h"
#include "KTRMorvaneUIKit/KTRDropdownButton.h"
#include "KTRMorvaneUtility/KTRImageEffect.h"

class KTREffectPanelView;

// What a tool panel asks and tells; every operation is optional and sent only when its
// responds query answers YES. Main thread.
class KTREffectPanelViewDelegate {
 public:
  virtual ~KTREffectPanelViewDelegate() = default;
  // YES: the effect may become the panel's current effect.
  virtual bool respondsToEffectPanelShouldSelectEffect() const { return false; }
  virtual bool effectPanelShouldSelectEffect(KTREffectPanelView&, const KTRImageEffectRef&) { return false; }
  // A parameter of the current effect changed.
  virtual bool respondsToEffectPanelEffectDidChangeSetting() const { return false; }
  virtual void effectPanelEffectDidChangeSetting(KTREffectPanelView&, const KTRImageEffectRef&) {}
  virtual bool respondsToEffectPanelDidApplyEffect() const { return false; }
  virtual void effectPanelDidApplyEffect(KTREffectPanelView&, const KTRImageEffectRef&) {}
  virtual bool respondsToEffectPanelDidCancelEffect() const { return false; }
  virtual void effectPanelDidCancelEffect(KTREffectPanelView&, const KTRImageEffectRef&) {}
  // YES: the crop tool stays open for another area after this apply.
  virtual bool respondsToEffectPanelShouldStayInCrop() const { return false; }
  virtual bool effectPanelShouldStayInCrop(KTREffectPanelView&, const KTRImageEffectRef&) { return false; }
};

class KTREffectPanelView : public NSView {
 public:
  static std::shared_ptr<KTREffectPanelView> initWithFrame(NSRect frame);
  explicit KTREffectPanelView(NSRect frame = NSRect{});
  ~KTREffectPanelView() override;

  KTREffectPanelViewDelegate* delegate() const;
  void setDelegate(KTREffectPanelViewDelegate* delegate);   // not owned; null clears
  KTRImageEffectRef currentOperateEffect() const;
  void setCurrentOperateEffect(KTRImageEffectRef effect);

  // The column: items from the top, yMargin above the first, verticalSpace between them; an
  // open drop-down takes its open height. relayout places them again (also after each open or
  // close through the operations below).
  void setYMargin(double margin);
  void setVerticalSpace(double space);
  void addItem(std::shared_ptr<NSView> item);
  std::vector<std::shared_ptr<NSView>> items() const;
  // The tool buttons, in list order (a subclass appends its own).
  std::vector<std::shared_ptr<KTRDropdownButton>>& controllers();
  virtual void relayout();

  virtual void turnAllControllersOffExceptController(const KTRDropdownButton* except);
  virtual void turnAllControllersOff();
  virtual bool isAnyControllerOn() const;
  virtual bool isApplyEnabled() const;
  virtual void applyIfEnabled();
  virtual void applyEffectOperation();
  virtual void cancelEffectOperation();

  void setFrame(NSRect frame) override;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};
