/*
 * Loads and stores scan options, flags and OCR choices in property list files, keeping only the
 * three paths between calls. Each read parses its file anew and replaces missing or unusable
 * values with defaults. Writes run as callbacks inside PropertyList::modifyFile:
 * changeProfileCurrent serves the profile, changeSettings the settings, and a callback that
 * returns false leaves the file as it was. Methods are const because they change files, not the
 * object. readOCRApplications is the one read that may also write, to keep the stored selection
 * valid.
 */
#include "Morvane/KTRScanSettingsStore.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Foundation/Bundle.h"
#include "Foundation/FileManager.h"
#include "Foundation/JSON.h"
#include "Foundation/Path.h"
#include "KTRMorvaneUtility/KTRMorvaneCommonUtility.h"
#include "KTRMorvaneUtility/writeLog.h"

namespace {

// "ScanUtility" names a dictionary in both the ProfilePlist and the SettingsPlist; "Current" and
// "Default" are looked up only in the profile's.
constexpr const char kScanUtility[] = "ScanUtility";
constexpr const char kCurrent[] = "Current";
constexpr const char kDefault[] = "Default";

// Accepts a null parent so that lookups can be chained: without "ScanUtility", the search for
// "Current" or "Default" below it gives null too. A value of another type counts as missing. The
// result points into parent, which must outlive it.
const PropertyList* dictionaryIn(const PropertyList* parent, const char* key) {
  const PropertyList* value = parent ? parent->objectForKey(key) : nullptr;
  return value && value->isDictionary() ? value : nullptr;
}

std::string traceText(const PropertyList* value) {
  return value ? NSJSONSerialization::dataWithJSONObject(*value) : std::string("(null)");
}

// The OCR hand-offs that take a language and an output format as text.
bool takesLanguageAndFormat(const std::string& method) {
  return method == "DoFineReaderOCR:" || method == "DoFineReaderEngineOCR:" || method == "DoTesseractOCR:";
}

// A language the engine's command takes as one argument: letters, digits, "+" and "_".
bool isLanguageCode(const std::string& text) {
  // The loop below would accept an empty text, so it is refused first.
  if (text.empty()) return false;
  for (unsigned char c : text) {
    // The ranges are spelled out so that the locale cannot widen them. "eng+deu" and "chi_sim"
    // pass; "eng deu" and "-l" fail.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Up to four numbers of a rectangle text, in order, whatever lies between them. Returns how
// many were found; non-finite ones ("inf", "nan", overflowing exponents) are kept as they are.
int rectNumbers(const std::string& text, double out[4]) {
  // From "{{0, 0}, {3600, 5100}}" this collects 0, 0, 3600 and 5100 and returns 4. Entries of out
  // beyond the returned count are left unset.
  const char* p = text.c_str();
  int found = 0;
  while (*p && found < 4) {
    const char c = *p;
    // The letters i and n let strtod see "inf" and "nan". If these were skipped as plain text,
    // later numbers would move up a place and a bad rectangle could pass as a good one.
    const bool mayStart = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'i' || c == 'I' ||
                          c == 'n' || c == 'N';
    if (!mayStart) {
      ++p;
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // Nothing was parsed, as with a lone "-" or a word starting with "n". Stepping one character
    // on keeps the loop from standing still.
    if (end == p) {
      ++p;
      continue;
    }
    out[found++] = v;
    p = end;
  }
  return found;
}

}  // namespace

KTRScanSettingsStore::KTRScanSettingsStore(std::string profilePlist, std::string settingsPlist,
                                           std::string appSettingsPlist)
    : profilePlist_(std::move(profilePlist)),
      settingsPlist_(std::move(settingsPlist)),
      appSettingsPlist_(std::move(appSettingsPlist)) {}

KTRScanSettingsStore KTRScanSettingsStore::standard() {
  // The paths are fetched once, here; the store goes on using them for as long as it exists.
  auto& utility = KTRMorvaneCommonUtility::sharedCommonUtility();
  return KTRScanSettingsStore(utility.getProfilePlist(), utility.getMorvaneSettingsPlist(),
                              NSBundle::mainBundle().pathForResource("AppSettings", "plist"));
}

// ---- ProfilePlist ----

void KTRScanSettingsStore::readProfile(bool useDefault, KTRScanSettings& s) const {
  const std::optional<PropertyList> root = PropertyList::dictionaryWithContentsOfFile(profilePlist_);
  // Stands in for a missing file or dictionary, so that every assignment below still runs and no
  // field of s keeps an older value. root and empty must stay alive to the end, since the pointers
  // below refer into them.
  const PropertyList empty = PropertyList::dictionary();
  const PropertyList& file = root ? *root : empty;
  const PropertyList* scanUtility = dictionaryIn(&file, kScanUtility);
  const PropertyList* profile = useDefault ? nullptr : dictionaryIn(scanUtility, kCurrent);
  if (!profile) profile = dictionaryIn(scanUtility, kDefault);
  writeLog(__FILE__, __LINE__, "%s", traceText(profile).c_str());

  const PropertyList& p = profile ? *profile : empty;
  // The limits lie beside the two profiles, not inside them, so "Current" and "Default" share
  // them.
  const PropertyList& u = scanUtility ? *scanUtility : empty;
  s.scanArea = p.intForKey("ScanArea");
  s.scanResolution = p.integerForKey("Resolution");
  s.scanResolution_Custom = p.integerForKey("Resolution_Custom");
  s.maxCustomDPI = u.integerForKey("MaxCustomDPI");
  s.minCustomDPI = u.integerForKey("MinCustomDPI");
  s.maxContinuousScanSeconds = u.integerForKey("MaxContinuousScanSeconds");
  s.minContinuousScanSeconds = u.integerForKey("MinContinuousScanSeconds");
  // The stored number is signed: a negative one wraps on the cast, so -1 would become
  // 18446744073709551615.
  s.scanColor = static_cast<uint64_t>(p.integerForKey("Color"));
  s.scanBit = p.integerForKey("Bit");
  s.applyICC = p.boolForKey("ApplyICC");
  s.iccFile = iccFileName(p.objectForKey("ICCFile"));
  s.applyContinuousScan = p.boolForKey("ApplyContinuousScan");
  s.continuousScanSeconds = p.integerForKey("ContinuousScanSeconds");
  s.applyOneClickCompletion = p.boolForKey("ApplyOneClickCompletion");
  // This value and the gamma come from the root of the file and are the same whichever profile was
  // picked.
  s.photoLimitForEdit = file.integerForKey("PhotoLimitForEdit");
  s.gammaICM = file.hasKey("Gamma_ICC") ? file.objectForKey("Gamma_ICC")->floatValue() : 2.2f;
  s.scanAreaCustom = rectFromValue(p.objectForKey("ScanAreaCustom"), NSZeroRect);
  // The key is tested first because this option defaults to true, while a plain boolean lookup
  // gives false for a missing key.
  s.applyAutoRotate = p.hasKey("ApplyAutoRotate") ? p.boolForKey("ApplyAutoRotate") : true;
}

// Edits a copy of the profile through change, then stores it as "Current". The flag wanted
// separates two kinds of false result: a callback that declined, which is silent, and a write that
// failed after the change was made, which is logged.
bool KTRScanSettingsStore::changeProfileCurrent(const char* what,
                                                const std::function<void(PropertyList&)>& change) const {
  bool wanted = false;
  const bool written = PropertyList::modifyFile(profilePlist_, [&](PropertyList& root) {
    PropertyList* scanUtility = root.objectForKey(kScanUtility);
    if (!scanUtility || !scanUtility->isDictionary()) return false;
    // Working on a copy keeps "Default" intact when it seeds the first "Current". Keys that change
    // does not touch are carried over with it.
    PropertyList target;
    if (const PropertyList* current = dictionaryIn(scanUtility, kCurrent)) target = *current;
    else if (const PropertyList* factory = dictionaryIn(scanUtility, kDefault)) target = *factory;
    else return false;
    change(target);
    // The trace must come before the next step, which moves target away.
    writeLog(__FILE__, __LINE__, "%s", traceText(&target).c_str());
    scanUtility->setObjectForKey(std::move(target), kCurrent);
    wanted = true;
    return true;
  });
  if (wanted && !written) writeLog(__FILE__, __LINE__, "%s: the profile %s was not written", what, profilePlist_.c_str());
  return written;
}

// Not everything readProfile fills in goes back: the DPI and continuous scan limits, the photo
// limit and the gamma are left out, so changes to those fields are not kept.
bool KTRScanSettingsStore::saveProfile(const KTRScanSettings& s) const {
  return changeProfileCurrent("saveScanSettings", [&](PropertyList& c) {
    c.setObjectForKey(PropertyList(s.scanArea), "ScanArea");
    // Skipping the zero rectangle leaves an earlier stored area in place, and the next readProfile
    // returns that one.
    if (!(s.scanAreaCustom == NSZeroRect)) c.setObjectForKey(rectText(s.scanAreaCustom), "ScanAreaCustom");
    // int64_t is a different built-in type from platform to platform; the cast fixes which
    // PropertyList constructor is chosen.
    c.setObjectForKey(PropertyList(static_cast<long long>(s.scanResolution)), "Resolution");
    c.setObjectForKey(PropertyList(static_cast<long long>(s.scanResolution_Custom)), "Resolution_Custom");
    c.setObjectForKey(PropertyList(static_cast<unsigned long long>(s.scanColor)), "Color");
    c.setObjectForKey(PropertyList(static_cast<long long>(s.scanBit)), "Bit");
    c.setObjectForKey(PropertyList(s.applyICC), "ApplyICC");
    // Unlike the custom area, an empty name clears the stored one, so an old ICC file does not
    // come back on the next read.
    if (s.iccFile.empty()) c.removeObjectForKey("ICCFile");
    else c.setObjectForKey(PropertyList(s.iccFile), "ICCFile");
    c.setObjectForKey(PropertyList(s.applyContinuousScan), "ApplyContinuousScan");
    c.setObjectForKey(PropertyList(static_cast<long long>(s.continuousScanSeconds)), "ContinuousScanSeconds");
    c.setObjectForKey(PropertyList(s.applyOneClickCompletion), "ApplyOneClickCompletion");
    c.setObjectForKey(PropertyList(s.applyAutoRotate), "ApplyAutoRotate");
  });
}

// To be read back by rectFromValue, the area needs an origin without negative values and a width
// and height above zero.
bool KTRScanSettingsStore::saveCustomArea(const NSRect& area) const {
  if (area == NSZeroRect) return false;
  return changeProfileCurrent("saveScanSettings_scanAreaCustom",
                              [&](PropertyList& c) { c.setObjectForKey(rectText(area), "ScanAreaCustom"); });
}

// ---- SettingsPlist ----

bool KTRScanSettingsStore::changeSettings(const char* what, const std::function<bool(PropertyList&)>& change) const {
  // The result of change decides whether the file is written at all. what serves only to name the
  // operation in the log when a wanted write fails.
  bool wanted = false;
  const bool written = PropertyList::modifyFile(settingsPlist_, [&](PropertyList& root) {
    wanted = change(root);
    return wanted;
  });
  if (wanted && !written) writeLog(__FILE__, __LINE__, "%s: the settings %s were not written", what, settingsPlist_.c_str());
  return written;
}

NSRect KTRScanSettingsStore::readScanAreaMax() const {
  const auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPlist_);
  if (!settings) return kDefaultScanAreaMax;
  // rectFromValue handles a missing key and an unusable text alike, so both end in the same
  // default.
  return rectFromValue(settings->valueForKeyPath({kScanUtility, "ScanAreaMax"}), kDefaultScanAreaMax);
}

bool KTRScanSettingsStore::saveScanAreaMax(const NSRect& area) const {
  return changeSettings("saveScanSettings_Pref", [&](PropertyList& root) {
    // The pointer refers into root, so the edit happens in place and is part of what modifyFile
    // writes.
    PropertyList* scanUtility = root.objectForKey(kScanUtility);
    return scanUtility && scanUtility->isDictionary() && scanUtility->setObjectForKey(rectText(area), "ScanAreaMax");
  });
}

bool KTRScanSettingsStore::writeStartContinuousScan(bool start) const {
  return setSettingsFlag({kScanUtility, "StartContinuousScan"}, start);
}

bool KTRScanSettingsStore::settingsFlag(const PropertyList::KeyPath& path, bool fallback) const {
  const auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPlist_);
  const PropertyList* value = settings ? settings->valueForKeyPath(path) : nullptr;
  // The fallback covers only a missing value or file; a value that is there goes through boolValue
  // whatever its type.
  return value ? value->boolValue() : fallback;
}

bool KTRScanSettingsStore::setSettingsFlag(const PropertyList::KeyPath& path, bool value) const {
  // back() needs at least one key, so an empty path is turned away before it is used.
  if (path.empty()) return false;
  return changeSettings(path.back().c_str(), [&](PropertyList& root) {
    PropertyList* parent = &root;
    // Walks to the dictionary that holds the last key. For {"ScanUtility", "StartContinuousScan"}
    // it takes one step; for a single key it takes none and the flag goes into root. Missing
    // dictionaries are not created. Writing i + 1 < size avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      parent = parent->objectForKey(path[i]);
      if (!parent || !parent->isDictionary()) return false;
    }
    return parent->setObjectForKey(PropertyList(value), path.back());
  });
}

std::string KTRScanSettingsStore::settingsString(const PropertyList::KeyPath& path) const {
  const auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPlist_);
  const PropertyList* value = settings ? settings->valueForKeyPath(path) : nullptr;
  // A missing value, a value that is not a text and a stored "" all give the same empty result.
  return value && value->isString() ? value->stringValue() : std::string();
}

bool KTRScanSettingsStore::shouldShowMessage(const std::string& key) const {
  // An empty key never reaches the file. The key forms a path of one element, so the flag lies at
  // the root of the settings, where storeShowMessage puts it.
  return key.empty() || settingsFlag({key}, true);
}

bool KTRScanSettingsStore::storeShowMessage(const std::string& key, bool show) const {
  return !key.empty() && setSettingsFlag({key}, show);
}

// ---- AppSettings ----

int32_t KTRScanSettingsStore::readAutoRotateMethod() const {
  const auto app = PropertyList::dictionaryWithContentsOfFile(appSettingsPlist_);
  const PropertyList* value = app ? app->valueForKeyPath({"CreatePhoto", "AutoRotateSetting"}) : nullptr;
  return value ? value->intValue() : 0;
}

// ---- OCR applications ----

bool KTRScanSettingsStore::isOCRAppExist(const std::string& path) {
  return !path.empty() && NSFileManager::fileExistsAtPath(path);
}

bool KTRScanSettingsStore::isUsableOCRApplication(const PropertyList& entry) {
  const PropertyList* app = entry.objectForKey("ApplicationPath");
  // The type is checked before the text is used, and an empty path is refused without asking the
  // file system.
  if (!app || !app->isString() || app->stringValue().empty()) return false;
  // With an error_code, a failed check gives false instead of throwing. A folder fails as well, so
  // the path must name the executable itself and not a bundle folder.
  std::error_code error;
  if (!std::filesystem::is_regular_file(app->stringValue(), error)) return false;
  if (!NSFileManager::isExecutableFileAtPath(app->stringValue())) return false;
  if (const PropertyList* framework = entry.objectForKey("FrameworkPath")) {
    const std::string path = framework->stringValue();
    // Existence is enough here, because a framework is normally a folder and would fail the
    // regular file test used above.
    if (!path.empty() && !isOCRAppExist(path)) return false;
  }
  return true;
}

KTRScanSettingsStore::OCRApplications KTRScanSettingsStore::readOCRApplications() const {
  OCRApplications result;
  const auto settings = PropertyList::dictionaryWithContentsOfFile(settingsPlist_);
  if (const PropertyList* list = settings ? settings->objectForKey("OCRApplications") : nullptr) {
    // Indexes count the kept entries only: if the first entry in the file is unusable, the second
    // one gets index 0 in the result.
    for (const PropertyList& entry : list->arrayValue())
      if (entry.isDictionary() && isUsableOCRApplication(entry)) result.applications.push_back(entry);
  }

  const PropertyList* stored = settings ? settings->objectForKey("SelectedOCRApplication") : nullptr;
  const std::string name = stored && stored->isString() ? stored->stringValue() : std::string();
  if (!name.empty()) {
    for (size_t i = 0; i < result.applications.size(); ++i) {
      // With duplicate names the first match wins. A match returns at once, without writing.
      if (result.applications[i].stringForKey("ApplicationName") == name) {
        result.selected = i;
        return result;
      }
    }
  }
  std::string chosen;
  if (!result.applications.empty()) {
    result.selected = 0;
    chosen = result.applications.front().stringForKey("ApplicationName");
  }
  // Writes only when the stored text differs from the choice, so repeated calls do not rewrite the
  // file. With no usable application, the first call stores "" and the next finds it equal. The
  // selection is returned even if this write fails. A stored name whose application is no longer
  // usable is replaced, not remembered.
  if (!(stored && stored->isString() && stored->stringValue() == chosen)) {
    changeSettings("setOCRApplications", [&](PropertyList& root) {
      return root.setObjectForKey(PropertyList(chosen), "SelectedOCRApplication");
    });
  }
  return result;
}

KTROCRHandOff KTRScanSettingsStore::ocrHandOffForApplication(const PropertyList* entry) {
  KTROCRHandOff handOff;
  if (!entry) return handOff;
  // A missing key or a value of another type becomes "", so the three fields below can be filled
  // without further checks.
  auto text = [&](const char* key) {
    const PropertyList* value = entry->objectForKey(key);
    return value && value->isString() ? value->stringValue() : std::string();
  };
  handOff.method = text("ExecuteMethod");
  handOff.appPath = text("ApplicationPath");
  handOff.appName = text("ApplicationName");
  // Other methods take neither language nor format, so leaving here without an entry in
  // notHandedOn is no failure.
  if (!takesLanguageAndFormat(handOff.method)) return handOff;

  const int64_t languageIndex = entry->integerForKey("SelectLanguage");
  // "Command" is keyed by the number written as text, so a SelectLanguage of 3 looks up "3". A
  // language that is refused does not stop the format from being handed on; each records its own
  // reason.
  const PropertyList* language = entry->valueForKeyPath({"Language", "Command", std::to_string(languageIndex)});
  if (!language) {
    handOff.notHandedOn.push_back("no language command " + std::to_string(languageIndex));
  } else if (!language->isString() || !isLanguageCode(language->stringValue())) {
    handOff.notHandedOn.push_back("language command " + std::to_string(languageIndex) +
                                  " is not a language code of letters, digits, + and _");
  } else {
    handOff.language = language->stringValue();
  }

  const int64_t formatIndex = entry->integerForKey("SelectFormat");
  const PropertyList* formats = entry->objectForKey("FileFormats");
  // Anything but an array counts as zero formats, which makes every index out of range below.
  const size_t count = formats && formats->isArray() ? formats->count() : 0;
  const PropertyList* format =
      formatIndex >= 0 && static_cast<uint64_t>(formatIndex) < count ? formats->objectAtIndex(formatIndex) : nullptr;
  if (!format) {
    handOff.notHandedOn.push_back("output format " + std::to_string(formatIndex) + " is not among the " +
                                  std::to_string(count) + " file formats");
  } else if (!format->isString()) {
    handOff.notHandedOn.push_back("output format " + std::to_string(formatIndex) + " is not a text");
  } else {
    handOff.fileFormat = format->stringValue();
    handOff.formatIndex = formatIndex;
  }
  return handOff;
}

// ---- Custom area from the preview ----

NSRect KTRScanSettingsStore::customAreaFromCropRect(bool hasPreview, int32_t scanArea, const NSRect& cropRect,
                                                    const NSRect& scanAreaMax, const NSRect& current) {
  if (!hasPreview || scanArea != 1) return current;
  // A preview left by another scanner, or an empty area, would give a scan the driver refuses.
  const bool usable = cropRect.size.width > 0 && cropRect.size.height > 0 && NSMinX(cropRect) >= NSMinX(scanAreaMax) &&
                      NSMinY(cropRect) >= NSMinY(scanAreaMax) && NSMaxX(cropRect) <= NSMaxX(scanAreaMax) &&
                      NSMaxY(cropRect) <= NSMaxY(scanAreaMax);
  return usable ? cropRect : current;
}

// ---- Rectangle text ----

std::string KTRScanSettingsStore::rectText(const NSRect& rect) { return NSStringFromRect(rect); }

NSRect KTRScanSettingsStore::rectFromValue(const PropertyList* value, const NSRect& fallback) {
  if (!value || !value->isString()) return fallback;
  double n[4];
  // The count is checked before n is read, because n is not initialised. Numbers after the fourth
  // are ignored.
  if (rectNumbers(value->stringValue(), n) < 4) return fallback;
  // An exponent too large for a double, such as "1e999", arrives here as infinity and is refused.
  for (double v : n)
    if (!std::isfinite(v) || v < 0) return fallback;
  if (!(n[2] > 0) || !(n[3] > 0)) return fallback;
  return NSMakeRect(n[0], n[1], n[2], n[3]);
}

std::string KTRScanSettingsStore::iccFileName(const PropertyList* value) {
  if (!value || !value->isString()) return {};
  std::string name = lastPathComponent(value->stringValue());
  // The slash test covers a path such as "/", whose last component can be the slash itself.
  if (name == "." || name == ".." || name.find('/') != std::string::npos) return {};
  return name;
}
