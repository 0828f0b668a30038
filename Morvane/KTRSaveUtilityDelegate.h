#pragma once
// What the Save workspace does when the save bridge (KTRSaveUtility) asks it to save.
// Called on the main thread, synchronously.

class KTRSaveUtilityDelegate {
public:
    virtual ~KTRSaveUtilityDelegate() = default;

    // Save the current round now with the Save workspace's settings, as its Save button does.
    // warnFirst: ask the save warning first (Cancel stops the save).
    // finishAnyway: end the round and return to Scan even when a printer, e-mail, Google or
    // Dropbox destination reports no success.
    virtual void KTRSaveUtilityDoSave(bool warnFirst, bool finishAnyway) = 0;
};
