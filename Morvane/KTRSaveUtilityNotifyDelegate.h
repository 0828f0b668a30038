#pragma once
// Listener of the save bridge's did-save relay. Nothing in the program posts the did-save
// notification nor implements this protocol; it is kept so the relay has its target type.

class KTRSaveUtilityNotifyDelegate {
public:
    virtual ~KTRSaveUtilityNotifyDelegate() = default;

    virtual void KTRSaveUtilityNotifyDidSave() = 0;
};
