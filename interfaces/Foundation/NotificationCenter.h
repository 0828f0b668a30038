#pragma once
// The notification centre. Delivery is synchronous, on the posting thread, to a snapshot of the
// observers taken when the post starts, in registration order; an observer removed during
// delivery is not called afterwards. Registration, removal and posting are safe from any thread,
// also from inside a handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/PropertyList.h"

struct NSNotification {
    std::string name;
    const void* object = nullptr;     // the sender, compared by address only
    PropertyList userInfo;            // a dictionary, or none
};

class NSNotificationCenter {
public:
    using Handler = std::function<void(const NSNotification&)>;

    NSNotificationCenter();           // a centre of its own (the workspace's centre is one)
    ~NSNotificationCenter();
    NSNotificationCenter(const NSNotificationCenter&) = delete;
    NSNotificationCenter& operator=(const NSNotificationCenter&) = delete;

    // The application's centre, created on first use, never destroyed.
    static NSNotificationCenter& defaultCenter();

    // Registers handler for name ("" = every name) from object (null = any sender) unless
    // the same (observer, name, object) is already registered. True when it was added.
    bool addSingletonObserverSelectorNameObject(const void* observer, Handler handler,
                                                const std::string& name, const void* object);
    // Registers every time it is called (Cocoa's addObserver: a second call doubles delivery).
    void addObserverSelectorNameObject(const void* observer, Handler handler,
                                       const std::string& name, const void* object);

    // Calls the handlers registered for name (or for every name) whose sender filter is null or
    // equal to object.
    void postNotification(const NSNotification& notification);
    void postNotificationName(const std::string& name, const void* object = nullptr,
                              const PropertyList& userInfo = PropertyList());
    void postNotificationNameObject(const std::string& name, const void* object) {
        postNotificationName(name, object);
    }
    void postNotificationNameObjectUserInfo(const std::string& name, const void* object,
                                            const PropertyList& userInfo) {
        postNotificationName(name, object, userInfo);
    }

    // Removes every registration of observer.
    void removeObserver(const void* observer);
    // Removes the observer's registrations for name ("" = all names) and object (null = any).
    void removeObserver(const void* observer, const std::string& name, const void* object = nullptr);
    void removeObserverNameObject(const void* observer, const std::string& name, const void* object) {
        removeObserver(observer, name, object);
    }

    // Tests: how many registrations observer has for name ("" = all names).
    size_t registrationCount(const void* observer, const std::string& name = "") const;

private:
    struct Registration;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
};
