#pragma once
// A grid of button cells; in radio mode exactly one cell is on: a click (or selectCell...)
// turns the chosen cell on and the others off, then sends the matrix's action (sender: the
// matrix). Cells are NSButton radio buttons that can be enabled one by one. Main thread only.
#include <memory>
#include <vector>

#include "AppKit/NSButton.h"

enum NSMatrixMode : int { NSRadioModeMatrix = 0, NSHighlightModeMatrix = 1, NSListModeMatrix = 2, NSTrackModeMatrix = 3 };

class NSMatrix : public NSControl {
 public:
  // rows x columns cells laid out top to bottom, left to right; cell i has tag i and title "".
  NSMatrix(NSRect frame, NSMatrixMode mode, long rows, long columns);
  ~NSMatrix() override;

  NSMatrixMode mode() const;
  long numberOfRows() const;
  long numberOfColumns() const;
  std::vector<std::shared_ptr<NSButton>> cells() const;          // row by row
  std::shared_ptr<NSButton> cellAtRowColumn(long row, long column) const;  // null when out of range
  std::shared_ptr<NSButton> cellWithTag(long tag) const;
  std::shared_ptr<NSButton> selectedCell() const;                 // null when none is on
  long selectedTag() const;                                       // -1 when none is on
  long selectedRow() const;
  bool selectCellWithTag(long tag);            // no action; NO when no cell has the tag
  void selectCellAtRowColumn(long row, long column);
  void setEnabled(bool enabled) override;      // every cell
  std::string stringValue() const override;    // the selected cell's title
  // A group of its cells (each cell is a button of its own), named by the label over it.
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityGroupRole; }
  // The user clicked the cell (ignored when it or the matrix is disabled).
  void clickCell(const std::shared_ptr<NSButton>& cell);

  struct MatrixImpl;
 private:
  std::unique_ptr<MatrixImpl> m_;
};
