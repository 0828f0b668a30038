/*
 * Delivers notifications to registered handlers, synchronously and on the posting thread.
 * Registrations live in one list under a mutex; a post copies the matching ones and runs them with
 * the mutex released. Shared ownership keeps a registration alive when it is removed during a
 * post, and its active flag makes the post skip it. Observers and objects are only compared as
 * addresses and are not kept alive, so an observer must be removed before whatever its handler
 * uses goes away.
 */
#include "Foundation/NotificationCenter.h"

#include <atomic>

// An empty name matches every notification, and a null object matches every sender.
struct NSNotificationCenter::Registration {
    const void* observer;
    std::string name;
    const void* object;
    Handler handler;
    std::atomic<bool> active{true};
};

NSNotificationCenter::NSNotificationCenter() = default;
NSNotificationCenter::~NSNotificationCenter() = default;

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    // Never destroyed, so observers can still be removed from static destructors.
    static NSNotificationCenter* center = new NSNotificationCenter;
    return *center;
}

// Returns false and drops the new handler if the same observer, name and object are already
// registered; handlers are not compared. The check and the insertion share one lock, so two
// threads cannot both add.
bool NSNotificationCenter::addSingletonObserverSelectorNameObject(const void* observer, Handler handler,
                                                                  const std::string& name, const void* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : registrations_)
        if (r->observer == observer && r->name == name && r->object == object) return false;
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    registrations_.push_back(std::move(r));
    return true;
}

// Does not look for duplicates: registering the same observer twice runs its handler twice for
// each post.
void NSNotificationCenter::addObserverSelectorNameObject(const void* observer, Handler handler, const std::string& name,
                                                         const void* object) {
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.push_back(std::move(r));
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
    // Working from a copy lets handlers post, add and remove without a deadlock or a broken
    // iteration. An observer added during the post is not called for it.
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& r : registrations_) {
            if (!r->name.empty() && r->name != notification.name) continue;
            if (r->object && r->object != notification.object) continue;
            snapshot.push_back(r);
        }
    }
    for (const auto& r : snapshot) {
        if (!r->active.load()) continue;   // removed by an earlier handler of this post
        if (r->handler) r->handler(notification);
    }
}

void NSNotificationCenter::postNotificationName(const std::string& name, const void* object,
                                                const PropertyList& userInfo) {
    NSNotification n;
    n.name = name;
    n.object = object;
    n.userInfo = userInfo;
    postNotification(n);
}

// Does not wait for handlers: one that a post on another thread has already begun may still be
// running on return.
void NSNotificationCenter::removeObserver(const void* observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if ((*it)->observer == observer) {
            (*it)->active = false;
            it = registrations_.erase(it);
        } else {
            ++it;
        }
    }
}

// An empty name or null object is a wildcard here, so it removes registrations of any name or
// object, not just those made with an empty or null one.
void NSNotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        const auto& r = *it;
        if (r->observer == observer && (name.empty() || r->name == name) && (!object || r->object == object)) {
            // r refers to the list element itself, so the flag has to be set before erase.
            r->active = false;
            it = registrations_.erase(it);
        } else {
            ++it;
        }
    }
}

// An empty name counts all of the observer's registrations. With a name given, those registered
// for every name are left out.
size_t NSNotificationCenter::registrationCount(const void* observer, const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& r : registrations_)
        if (r->observer == observer && (name.empty() || r->name == name)) ++n;
    return n;
}
