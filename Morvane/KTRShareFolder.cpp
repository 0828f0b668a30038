/*
 * Clears one folder below the application support directory and writes cell images to given paths
 * in parallel. writeCopies neither clears the folder nor checks where a target lies, so a caller
 * that wants only new copies there calls empty first.
 */
#include "Morvane/KTRShareFolder.h"

#include "Foundation/Dispatch.h"
#include "Foundation/FileManager.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUIKit/KTRThumbItemCell.h"
#include "KTRMorvaneUtility/KTRImageUtility.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

std::string KTRShareFolder::path() {
  return stringByAppendingPathComponent(
      KTRMorvaneCommonUtility::sharedCommonUtility().getMorvaneApplicationSupportDirectory(), "Share");
}

std::string KTRShareFolder::empty() {
  const std::string folder = path();
  // The removal below takes the whole tree, so a relative path, such as plain "Share" when the
  // support directory is an empty string, must end here.
  if (!isAbsolutePath(folder) || lastPathComponent(stringByDeletingLastPathComponent(folder)).empty()) {
    writeLog(__FILE__, __LINE__, "The share folder has no place: \"%s\".", folder.c_str());
    return {};
  }
  FileError error;
  if (NSFileManager::attributesOfItemAtPath(folder) && !NSFileManager::removeItemAtPath(folder, &error)) {
    writeLog(__FILE__, __LINE__, "The share folder %s could not be emptied: %s", folder.c_str(), error.message.c_str());
    return {};
  }
  if (!NSFileManager::createDirectoryAtPath(folder, true, &error)) {
    writeLog(__FILE__, __LINE__, "The share folder %s could not be made: %s", folder.c_str(), error.message.c_str());
    return {};
  }
  return folder;
}

std::vector<bool> KTRShareFolder::writeCopies(const std::vector<std::pair<CellRef, std::string>>& copies) {
  // One char per copy, because workers write neighbouring entries at the same time and the packed
  // bits of a vector<bool> would race.
  auto written = std::make_shared<std::vector<char>>(copies.size(), 0);
  DispatchGroup group;
  for (size_t i = 0; i < copies.size(); ++i) {
    group.async(DispatchQueue::global(), [written, i, cell = copies[i].first, target = copies[i].second] {
      const KTRImageBufferRef image = cell ? cell->getImageDataForDisplay() : nullptr;
      const bool ok = image && KTRImageUtility::sharedImageUtility().saveImageBufferToPath(image.get(), target);
      if (!ok) writeLog(__FILE__, __LINE__, "The copy %s could not be written.", target.c_str());
      (*written)[i] = ok;
    });
  }
  // No entry is read before all workers have finished; three copies with the second failing give
  // true, false, true.
  group.wait();
  return std::vector<bool>(written->begin(), written->end());
}
