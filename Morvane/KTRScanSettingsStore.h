#pragma once
// The Scan workspace's settings files, without any control: the scan keys of the ProfilePlist,
// the Scan workspace's keys of the SettingsPlist, the bundle's "AppSettings", the installed OCR
// applications and the answers of "Do not show the message again." boxes.
//
// Every operation reads its file whole right before it changes it and writes it back whole and
// atomically at once, so keys other workspaces wrote meanwhile survive; keys an operation does
// not name pass through. A missing or unreadable file reads as empty (every value takes its
// default) and is never created, replaced or repaired by a save; a failed write is logged and
// leaves the old file. Main thread (the file operations themselves are safe from any thread).
//
// Scan rectangles (the scanner's largest area, the custom area) are bed rectangles in 1/300 inch
// with their origin at the top-left corner of the bed, as the driver's area fields: no AppKit
// frames. They are stored as text "{{x, y}, {w, h}}" in shortest decimal form.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.h"
#include "Foundation/PropertyList.h"

// The scan options as the Scan workspace holds them, with the values a missing key reads as.
struct KTRScanSettings {
  int32_t scanArea = 0;                  // ScanAreaCode; 0 Auto size
  NSRect scanAreaCustom = NSZeroRect;    // the zero rectangle: no custom area chosen yet
  int64_t scanResolution = 0;            // dpi; -1 the custom resolution
  int64_t scanResolution_Custom = 0;
  int64_t maxCustomDPI = 0;
  int64_t minCustomDPI = 0;
  uint64_t scanColor = 0;                // 1 colour, 2 grey
  int64_t scanBit = 0;                   // 24 or 48
  bool applyICC = false;
  std::string iccFile;                   // a file name (no folder); "" none
  float gammaICM = 2.2f;
  bool applyContinuousScan = false;
  int64_t continuousScanSeconds = 0;
  int64_t maxContinuousScanSeconds = 0;
  int64_t minContinuousScanSeconds = 0;
  bool applyOneClickCompletion = false;
  bool applyAutoRotate = true;
  int64_t photoLimitForEdit = 0;         // 0 no limit
};

// What the selected OCR application hands to the image utility. The language, the output
// format and its index are given only when the entry holds a value the engine can take.
struct KTROCRHandOff {
  std::string method;                    // "ExecuteMethod"; "" when no application is selected
  std::string appPath;                   // "ApplicationPath"
  std::string appName;                   // "ApplicationName"
  std::optional<std::string> language;   // "Language"/"Command"/<SelectLanguage>
  std::optional<std::string> fileFormat; // "FileFormats"[<SelectFormat>]
  std::optional<int64_t> formatIndex;    // <SelectFormat>, when fileFormat is given
  std::vector<std::string> notHandedOn;  // why a language or format is left out, for the log
};

class KTRScanSettingsStore {
 public:
  static constexpr NSRect kDefaultScanAreaMax{{0, 0}, {3600, 5100}};

  // The files: the ProfilePlist, the SettingsPlist and the bundle's "AppSettings" plist.
  KTRScanSettingsStore(std::string profilePlist, std::string settingsPlist, std::string appSettingsPlist);
  // The application's own files (utility framework paths, main bundle).
  static KTRScanSettingsStore standard();

  const std::string& profilePlist() const { return profilePlist_; }
  const std::string& settingsPlist() const { return settingsPlist_; }

  // ---- ProfilePlist ----
  // Every field of settings from the profile (the scan keys, the "ScanUtility" bounds, root
  // "PhotoLimitForEdit" and "Gamma_ICC"); a missing key gives its default. The profile is
  // "Default" with useDefault, else "Current", else "Default". Traces the profile dictionary.
  void readProfile(bool useDefault, KTRScanSettings& settings) const;
  // Writes the scan keys into "ScanUtility"/"Current" (a copy of "Default" when there is no
  // "Current"), keeping its other keys. "ScanAreaCustom" only when the custom area is not the
  // zero rectangle; "ICCFile" removed when there is none. NO, with the file untouched, when
  // the profile has neither dictionary or cannot be read; NO when the write failed.
  bool saveProfile(const KTRScanSettings& settings) const;
  // Writes "ScanAreaCustom" alone, the same way. NO without a write for the zero rectangle.
  bool saveCustomArea(const NSRect& area) const;

  // ---- SettingsPlist ----
  // "ScanUtility"/"ScanAreaMax"; kDefaultScanAreaMax when missing or not a usable rectangle.
  NSRect readScanAreaMax() const;
  // Store into the settings' "ScanUtility" dictionary; a file without one is left as it is.
  bool saveScanAreaMax(const NSRect& area) const;
  bool writeStartContinuousScan(bool start) const;
  // A flag of the settings at a key path ({"CabinetState"}, {"ScanUtility", "ShowA3ScanArea"}):
  // its boolean reading, or fallback when missing.
  bool settingsFlag(const PropertyList::KeyPath& path, bool fallback = false) const;
  // Stores a flag at a key path whose dictionaries exist; NO (nothing written) otherwise.
  bool setSettingsFlag(const PropertyList::KeyPath& path, bool value) const;
  std::string settingsString(const PropertyList::KeyPath& path) const;

  // "Do not show the message again.": NO only when key is not empty and stored with the
  // boolean reading NO; a missing key shows the message.
  bool shouldShowMessage(const std::string& key) const;
  // Stores the answer (YES: keep showing); nothing for an empty key.
  bool storeShowMessage(const std::string& key, bool show) const;

  // ---- AppSettings ----
  // "CreatePhoto"/"AutoRotateSetting", its leading decimal integer (blanks and a sign
  // allowed); 0 when missing or without one.
  int32_t readAutoRotateMethod() const;

  // ---- OCR applications ----
  struct OCRApplications {
    std::vector<PropertyList> applications;  // the usable entries, in file order
    std::optional<size_t> selected;          // index into applications; none for an empty list
  };
  // The usable entries of "OCRApplications" and the one named by "SelectedOCRApplication".
  // When that name is missing, empty or not in the list, the first entry is selected and its
  // name is stored; an empty list stores "". Dropped entries stay in the file.
  OCRApplications readOCRApplications() const;
  // Usable: "ApplicationPath" is an existing executable regular file and a non-empty
  // "FrameworkPath", when there is one, exists.
  static bool isUsableOCRApplication(const PropertyList& entry);
  // YES when something exists at path.
  static bool isOCRAppExist(const std::string& path);
  // What the entry hands on (null: no application, method "").
  static KTROCRHandOff ocrHandOffForApplication(const PropertyList* entry);

  // ---- Custom area from the preview ----
  // The custom area after looking at the preview's crop rectangle: the crop rectangle only
  // with a preview, scan area 1 (Custom) and a crop rectangle with a positive width and height
  // that lies inside the scanner's whole area (scanAreaMax); otherwise current.
  static NSRect customAreaFromCropRect(bool hasPreview, int32_t scanArea, const NSRect& cropRect,
                                       const NSRect& scanAreaMax, const NSRect& current);

  // ---- Rectangle text ----
  static std::string rectText(const NSRect& rect);
  // The rectangle stored in value (a text of four numbers), or fallback when value is not a
  // text, holds fewer than four numbers, a negative or non-finite one, or an empty size.
  static NSRect rectFromValue(const PropertyList* value, const NSRect& fallback);
  // The file name kept of a stored "ICCFile": its last path component; "" for none, "." or "..".
  static std::string iccFileName(const PropertyList* value);

 private:
  bool changeSettings(const char* what, const std::function<bool(PropertyList&)>& change) const;
  bool changeProfileCurrent(const char* what, const std::function<void(PropertyList&)>& change) const;

  std::string profilePlist_;
  std::string settingsPlist_;
  std::string appSettingsPlist_;
};
