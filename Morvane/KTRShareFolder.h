#pragma once
// The folder of the copies that leave the Edit workspace (collages, kept crops, shares): the
// child "Share" of the application support, never anything else. Main thread.
#include <memory>
#include <string>
#include <vector>

class KTRThumbItemCell;

class KTRShareFolder {
 public:
  using CellRef = std::shared_ptr<KTRThumbItemCell>;

  // The folder's path (whether it exists or not).
  static std::string path();
  // Removes the folder with everything in it (a link standing there is removed itself, what it
  // points to is left alone) and makes it again, empty. Answers its path; "" when it could not
  // be emptied or made (logged): the caller's command then stops.
  static std::string empty();
  // Writes each cell's image with its edits as JPEG to the path beside it, the images side by
  // side on the global queue; returns once all are written, with YES per copy written (a
  // failure is logged).
  static std::vector<bool> writeCopies(const std::vector<std::pair<CellRef, std::string>>& copies);
};
