/*
 * Lays out a grid of buttons row by row and treats it as one control. The cells vector is
 * row-major, and the lookups and selection queries read button state directly, so no separate
 * selection is stored. In radio mode each button gets two hooks: one routes clicks to clickCell,
 * the other turns the remaining cells off. Selecting from code changes state only, while clickCell
 * also sends the matrix's action.
 */
#include "AppKit/NSMatrix.h"

#include "ControlsPrivate.h"

struct NSMatrix::MatrixImpl {
  NSMatrixMode mode = NSRadioModeMatrix;
  long rows = 0, columns = 0;
  std::vector<std::shared_ptr<NSButton>> cells;
};

NSMatrix::NSMatrix(NSRect frame, NSMatrixMode mode, long rows, long columns)
    : NSControl(frame), m_(std::make_unique<MatrixImpl>()) {
  m_->mode = mode;
  m_->rows = std::max(0L, rows);
  m_->columns = std::max(0L, columns);
  double w = m_->columns ? frame.size.width / m_->columns : 0;
  double h = m_->rows ? frame.size.height / m_->rows : 0;
  for (long r = 0; r < m_->rows; ++r) {
    for (long c = 0; c < m_->columns; ++c) {
      // Row 0 sits at the top although y grows upward: with height 60 and 3 rows, row 0 starts at
      // y 40 and row 2 at y 0.
      auto cell = std::make_shared<NSButton>(NSMakeRect(c * w, frame.size.height - (r + 1) * h, w, h));
      cell->setButtonType(mode == NSRadioModeMatrix ? NSButtonTypeRadio : NSButtonTypeSwitch);
      // The tag starts equal to the index in cells: with 3 columns, row 1 column 2 gets 5.
      cell->setTag(r * m_->columns + c);
      cell->setAutoresizingMask(NSViewMinYMargin);
      if (mode == NSRadioModeMatrix) {
        auto& impl = cell->buttonImpl();
        impl.clickThrough = [this](NSButton& b) { clickCell(std::static_pointer_cast<NSButton>(b.shared_from_this())); };
        impl.turnedOn = [this](NSButton& b) {
          for (auto& other : m_->cells)
            if (other.get() != &b && other->state() != NSControlStateValueOff) other->setState(NSControlStateValueOff);
        };
      }
      m_->cells.push_back(cell);
      addSubview(cell);
    }
  }
  if (mode == NSRadioModeMatrix && !m_->cells.empty()) m_->cells.front()->setState(NSControlStateValueOn);
}

NSMatrix::~NSMatrix() {
  // cells() hands out shared pointers, so a button can outlive the matrix; clearing the hooks
  // keeps it from calling through a dangling this.
  for (auto& cell : m_->cells) {
    cell->buttonImpl().clickThrough = nullptr;
    cell->buttonImpl().turnedOn = nullptr;
  }
}

NSMatrixMode NSMatrix::mode() const { return m_->mode; }
long NSMatrix::numberOfRows() const { return m_->rows; }
long NSMatrix::numberOfColumns() const { return m_->columns; }
std::vector<std::shared_ptr<NSButton>> NSMatrix::cells() const { return m_->cells; }

std::shared_ptr<NSButton> NSMatrix::cellAtRowColumn(long row, long column) const {
  // Column needs its own check, because a column past the end would otherwise land in the next
  // row.
  if (row < 0 || column < 0 || row >= m_->rows || column >= m_->columns) return nullptr;
  return m_->cells[row * m_->columns + column];
}

std::shared_ptr<NSButton> NSMatrix::cellWithTag(long tag) const {
  for (auto& c : m_->cells)
    if (c->tag() == tag) return c;
  return nullptr;
}

std::shared_ptr<NSButton> NSMatrix::selectedCell() const {
  for (auto& c : m_->cells)
    if (c->state() == NSControlStateValueOn) return c;
  return nullptr;
}

long NSMatrix::selectedTag() const {
  auto c = selectedCell();
  return c ? c->tag() : -1;
}

long NSMatrix::selectedRow() const {
  // Integer division turns the index into a row: index 5 with 3 columns is row 1.
  for (size_t i = 0; i < m_->cells.size(); ++i)
    if (m_->cells[i]->state() == NSControlStateValueOn) return m_->columns ? static_cast<long>(i) / m_->columns : -1;
  return -1;
}

bool NSMatrix::selectCellWithTag(long tag) {
  auto c = cellWithTag(tag);
  if (!c) return false;
  c->setState(NSControlStateValueOn);
  return true;
}

void NSMatrix::selectCellAtRowColumn(long row, long column) {
  if (auto c = cellAtRowColumn(row, column)) c->setState(NSControlStateValueOn);
}

void NSMatrix::setEnabled(bool enabled) {
  NSControl::setEnabled(enabled);
  for (auto& c : m_->cells) c->setEnabled(enabled);
}

std::string NSMatrix::stringValue() const {
  auto c = selectedCell();
  return c ? c->title() : "";
}

// A radio cell that is already on stays on, yet the action is still sent.
void NSMatrix::clickCell(const std::shared_ptr<NSButton>& cell) {
  if (!cell || !isEnabled() || !cell->isEnabled()) return;
  if (m_->mode == NSRadioModeMatrix) cell->setState(NSControlStateValueOn);
  else cell->setState(cell->state() == NSControlStateValueOn ? NSControlStateValueOff : NSControlStateValueOn);
  sendAction();
}
