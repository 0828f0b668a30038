#pragma once
// The thumbnail list: the images of a round as cells, laid out by its type, with a header bar
// above and a footer bar below that its data source gives it. The list holds no data of its
// own: it asks its data source for everything on reloadData and keeps the cells it was given
// (the store's own cell objects, compared by identity). Main thread only.
//
// Types (ThumbListType): 0 a grid of cells; 1 a strip of small cells along the bottom with the
// selected image large above it, zoomable; 2 the same strip with the selected image shown as it
// was and as it is, side by side (compare mode 0) or split down the middle (compare mode 1);
// 3 the grid again, for lists that show no bars.
//
// Drawing: every cell's thumbnail (KTRThumbItemCell::getThumbImage) is converted once into a
// drawable image, kept under (cell, contentVersion) and made on the global queue, several at a
// time; a cell shows a placeholder until its image is ready. The large image of types 1 and 2
// is made once per cell, version, zoom and size from the cell's edited image, also off the main
// thread. No paint, scroll or re-selection reads a file or scales a full-size image. Cells that
// left the list leave its caches at the next reload.
//
// Selection: indexes of the loaded cells. Every change is reported to the delegate, one call
// per index, and the count of selected items, when it changed, is posted as
// KTRThumbListNumberOfSelectedItemsDidChangeNotifaction (object: the list). Indexes beyond the
// loaded cells, and NSNotFound, are ignored.
//
// Mouse and keys: a click selects the cell under it (Ctrl adds or removes one, Shift a range,
// where several may be selected; a click on no cell clears the selection when canEmpty). With
// change-order registered, dragging the selected cells onto a cell t calls the data source's
// afterDragFilesTo(t) (t = count - 1 beyond the last cell); the list never reorders by itself.
// Delete / Backspace, Ctrl+Z and Ctrl+Shift+Z send doDelete, doUndo and doRedo when answered.
//
// Edits: the list works the edit history of the selected image (KTRThumbItemCell's, so a
// reordered round keeps each image's edits) when exactly one image is selected; with none or
// several selected, nothing is prepared, previewed, applied or undone. A preview is drawn over
// the large image (made off the main thread from a view-sized copy) and is never recorded;
// applying makes the step on the image itself and returns when it is made. A crop frame lies
// over the selected image in the single view: dragging inside it moves it, dragging an edge or
// a corner resizes it (keeping its proportions when asked), always on the image. Frames of the
// crop are in points of the image: its pixels times 72 / its resolution, origin at its
// bottom-left corner.
//
// Assistive technology sees a list whose parts are the cells (named by their titles, selected
// as in the list); pressing a part is a click on it. The list takes the keyboard focus with Tab
// or a click, and shows its focus ring while Tab gave it.
#include <cstdint>
#include <memory>
#include <vector>

#include "AppKit/NSEvent.h"
#include "AppKit/NSView.h"
#include "Foundation/IndexSet.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRImageEffect.h"

class KTRThumbItemCell;
class KTRThumbListView;

// Posted after a change of how many items are selected; user info
// KTRThumbListNotificationSelectedItemCountKey (unsigned integer): the new count.
inline constexpr const char KTRThumbListNumberOfSelectedItemsDidChangeNotifaction[] =
    "KTRThumbListNumberOfSelectedItemsDidChangeNotifaction";
inline constexpr const char KTRThumbListNotificationSelectedItemCountKey[] = "KTRThumbListNotificationSelectedItemCountKey";

enum ThumbListType : long {
  ThumbListTypeGrid = 0,
  ThumbListTypeSingle = 1,
  ThumbListTypeCompare = 2,
  ThumbListTypeSquareGrid = 3,
};

enum ThumbListCompareMode : long {
  ThumbListCompareModeSeparate = 0,
  ThumbListCompareModeSplit = 1,
};

// What the list asks. reloadData asks, in this order: header, footer, count, each cell, cell
// width, cell height, then calls thumbListViewDidReloadData once the bars and cells are in
// place. Calls back into the list meanwhile are safe: they see the list as it was before the
// reload (a type set meanwhile counts for the sizes), and a reloadData meanwhile runs again
// right after. The commands below are sent only when their responds query answers YES.
class KTRThumbListViewDataSource {
 public:
  virtual ~KTRThumbListViewDataSource() = default;
  virtual std::shared_ptr<NSView> headerViewForThumbListView(KTRThumbListView&) { return nullptr; }  // none: no bar
  virtual std::shared_ptr<NSView> footerViewForThumbListView(KTRThumbListView&) { return nullptr; }
  virtual int64_t numberOfImageCellsForThumbListView(KTRThumbListView& list) = 0;   // below 0 counts as 0
  virtual std::shared_ptr<KTRThumbItemCell> thumbListViewCellAtIndex(KTRThumbListView& list, uint64_t index) = 0;
  virtual double widthForCellInThumbListView(KTRThumbListView& list) = 0;           // points
  virtual double heightForCellInThumbListView(KTRThumbListView& list) = 0;
  virtual void thumbListViewDidReloadData(KTRThumbListView&) {}

  virtual bool respondsToAfterDragFilesTo() const { return false; }
  virtual void afterDragFilesTo(uint64_t targetIndex) { (void)targetIndex; }
  virtual bool respondsToDoDelete() const { return false; }
  virtual void doDelete() {}
  virtual bool respondsToDoUndo() const { return false; }
  virtual void doUndo() {}
  virtual bool respondsToDoRedo() const { return false; }
  virtual void doRedo() {}
};

// What the list reports; every operation is optional.
class KTRThumbListViewDelegate {
 public:
  virtual ~KTRThumbListViewDelegate() = default;
  virtual void thumbListViewDidSelectCellAtIndex(KTRThumbListView&, uint64_t index) { (void)index; }
  virtual void thumbListViewDidDeselectCellAtIndex(KTRThumbListView&, uint64_t index) { (void)index; }
};

class KTRThumbListView : public NSView {
 public:
  using CellRef = std::shared_ptr<KTRThumbItemCell>;

  static std::shared_ptr<KTRThumbListView> initWithFrame(NSRect frame);
  explicit KTRThumbListView(NSRect frame = NSRect{});
  ~KTRThumbListView() override;

  // Not owned; null clears.
  KTRThumbListViewDataSource* dataSource() const;
  void setDataSource(KTRThumbListViewDataSource* dataSource);
  KTRThumbListViewDelegate* delegate() const;
  void setDelegate(KTRThumbListViewDelegate* delegate);

  // ---- Configuration (each lays the list out again) ----
  long type() const;                            // ThumbListType; 0 at first
  void setType(long type);
  long compareMode() const;                     // ThumbListCompareMode; 0 at first
  void setCompareMode(long mode);
  bool isSelectable() const;                    // clicks select (YES at first); the program always can
  void setSelectable(bool selectable);
  double horizontalSpace() const;               // between grid cells, also between rows (10 at first)
  void setHorizontalSpace(double space);
  double xMargin() const;                       // left and right of the grid (10 at first)
  void setXMargin(double margin);
  bool showCheckmark() const;                   // a check mark on selected cells (NO at first)
  void setShowCheckmark(bool show);
  bool canEmpty() const;                        // a click on no cell clears the selection (YES at first)
  void setCanEmpty(bool canEmpty);
  bool canSelectMultipleItems() const;          // YES at first
  void setCanSelectMultipleItems(bool multiple);  // NO keeps only the first selected index
  bool isChangeorderRegistered() const;
  void registerForChangeorder(bool registered);   // dragging the selection reorders (NO at first)

  // ---- Loading ----
  // A list with a data source that has not loaded (since its creation or its last cleanup)
  // loads when it comes into a window.
  void reloadData();
  bool hasLoaded() const;                       // a reload has run since creation or cleanup
  int64_t numberOfImages() const;               // the loaded cells
  std::vector<CellRef> thumbItems() const;      // in list order
  std::shared_ptr<NSView> headerView() const;   // the bars of the last reload, or null
  std::shared_ptr<NSView> footerView() const;
  // Drops every cell and the selection (reported); the bars stay. The list shows nothing until
  // the next reload.
  void cleanupAllItems();

  // ---- Selection ----
  NSIndexSet selectedItemIndexes() const;
  std::vector<CellRef> selectedItems() const;   // in list order
  // Selects the indexes (reporting each, also one already selected); a list that cannot select
  // several first deselects the others and takes only the first index. A list not loaded yet
  // loads first.
  void selectItemAtIndexes(const NSIndexSet& indexes);
  void deselectAllItems();                      // reports each index it deselects
  // A plain click on the cell, wherever the event says it happened (Ctrl and Shift in its
  // modifier flags count as for a click); a cell not in the list is ignored.
  void mouseClickInCellEvent(const CellRef& cell, const NSEvent& event);

  // ---- Edits of the selected image (virtual, so that tests can see what a controller asks) ----
  // YES when exactly one image with image data is selected: the effect may be previewed and
  // applied on it. A preview of another effect is dropped.
  virtual bool prepareForDoingEffect(const KTRImageEffectRef& effect);
  // Shows the effect (as it is set now) on the selected image in place of any earlier preview;
  // nothing is recorded.
  virtual void implementEffect(const KTRImageEffectRef& effect);
  // Applies the effect to the selected image as a step of its history, drops the preview and,
  // unless stayInCrop, closes the crop frame. Returns once the step is made (an effect that
  // would change nothing, such as an empty crop area, makes no step).
  virtual void applyEffectOperation(const KTRImageEffectRef& effect, bool stayInCrop);
  // Drops the preview: the image is shown as its history leaves it.
  virtual void cancelEffectOperation();
  // Undo and redo of one step, and the reset to the unedited image, of the selected image.
  virtual void applyPreviousEffect();
  virtual void applyNextEffect();
  virtual void removeAllEffects();
  bool itemCanUndo() const;
  bool itemCanRedo() const;

  // ---- Crop frame ----
  // Opens the frame on the selected image with size (points), or gives the open one that size
  // about its centre; centred on the image when it opens; shrunk to fit the image keeping its
  // proportions. preserveAspectRatio keeps the proportions of size while it is resized.
  // Without exactly one selected image, nothing.
  virtual void startCropWithSizePreserveAspectRatio(NSSize size, bool preserveAspectRatio);
  // The frame becomes the crop area of a crop effect (KTRCropEffect) and is answered;
  // NSZeroRect, the effect untouched, without a frame or for another effect.
  virtual NSRect applyCropAreaForEffect(const KTRImageEffectRef& effect, bool stayInCrop);
  virtual void cancelCropOperation();
  bool isCropping() const;
  NSRect cropFrame() const;          // NSZeroRect without a frame
  // Places the open frame as the mouse would (kept on the image, its proportions kept when
  // asked); for tests and callers that know the area.
  void setCropFrame(NSRect frame);
  // Where the frame is drawn now, in the list's coordinates; NSZeroRect when it is not drawn
  // (no frame, another view than the single one).
  NSRect cropFrameInView() const;

  // ---- Collage ----
  // The collage mode: the large view shows, in place of the selected image, the picture that
  // effect (a KTRCollageEffect, type 14 or 31; anything else starts nothing) makes of the image
  // files, made off the main thread from reduced copies (again when the view changes size).
  // imageIndex -1: a collage of the first images of the files; otherwise a merge of the file at
  // imageIndex with the next one (the one before it when it is the last). Edits are not
  // prepared meanwhile. Virtual, as the edits.
  virtual void startCollageWithFilesAndEffectImage(const std::vector<NSURL>& files, const KTRImageEffectRef& effect,
                                                   int64_t imageIndex);
  // Takes over what the change sets (fields not -1) and shows the new picture.
  virtual void changeCollageForEffect(const KTRImageEffectRef& effect);
  // Makes the picture from the full-size files into a new file of the TempDirectory and ends
  // the collage mode; answers its path (a name beginning "5_" exactly for a merge of style 5).
  // "" when nothing could be made or written (no collage mode, a file that cannot be read, the
  // folder not writable): the collage mode then stays. Returns once the file is written.
  virtual std::string applyCollage();
  // Ends the collage mode; the selected image is shown again.
  virtual void cancelCollageOperation();
  bool isInCollageMode() const;
  // The settings of the collage shown (a copy); null outside the collage mode.
  KTRImageEffectRef collageEffect() const;
  // YES when the picture for the latest settings is shown.
  bool isCollagePreviewReady() const;

  // ---- Zoom and scrolling ----
  // Scales the large image of types 1 and 2; 1 fits it into its area. Kept until changed or
  // another image is shown large (back to 1). Values below 0.05 count as 0.05.
  // Virtual so that tests can count the zooms a controller asks for.
  virtual void zoomImageWithScaleFactor(double factor);
  double zoomScaleFactor() const;
  // The part of the grid (types 0 and 3) or of the strip (types 1 and 2) in view, in its own
  // coordinates: origin at the top left of all the cells, y growing downwards.
  NSRect documentVisibleRect() const;
  NSSize documentSize() const;
  void scrollPoint(NSPoint point);              // brings point to the top left, as far as it goes

  // ---- Geometry ----
  // The frame of the cell at index in the list's own coordinates (AppKit), as laid out now,
  // also when scrolled out of view; NSZeroRect for other indexes.
  NSRect frameOfCellAtIndex(uint64_t index) const;
  // The area of the large image (types 1 and 2) in the list's coordinates; NSZeroRect otherwise.
  NSRect imageAreaFrame() const;

  // ---- Drawing state, for tests and benchmarks ----
  struct DrawingStatistics {
    uint64_t thumbnailsConverted = 0;   // drawable thumbnails made
    uint64_t largeImagesMade = 0;       // large images made for types 1 and 2
    uint64_t placeholdersDrawn = 0;     // cells or large images drawn without their image
    uint64_t cellsDrawn = 0;            // cells drawn with their image
    uint64_t previewsMade = 0;          // previews of an effect made
    uint64_t collagePreviewsMade = 0;   // pictures of the collage mode made
  };
  DrawingStatistics drawingStatistics() const;
  // YES when every loaded cell's drawable thumbnail and the shown large image (or the preview
  // shown in its place) are ready.
  bool isDrawingComplete() const;

  void setFrame(NSRect frame) override;
  void setNeedsDisplay(bool flag = true) override;   // the cells too
  void display() override;
  void viewDidMoveToWindow() override;
  bool acceptsFirstResponder() const override { return true; }
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityListRole; }
  long accessibilityPartCount() const override;
  NSAccessibilityPart accessibilityPart(long index) const override;
  bool accessibilityPerformPartPress(long index) override;

  struct Data;

 private:
  std::shared_ptr<Data> d_;
};
