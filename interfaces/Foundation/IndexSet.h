#pragma once
// An ordered set of indexes (NSMutableIndexSet). Plain value: one thread at a time.
#include <cstddef>
#include <limits>
#include <set>
#include <vector>

using NSInteger = long;
using NSUInteger = unsigned long;
inline constexpr NSUInteger NSNotFound = static_cast<NSUInteger>(std::numeric_limits<NSInteger>::max());

class NSIndexSet {
public:
    NSIndexSet() = default;
    explicit NSIndexSet(NSUInteger index) { set_.insert(index); }
    static NSIndexSet indexSetWithIndex(NSUInteger index) { return NSIndexSet(index); }

    NSUInteger count() const { return set_.size(); }
    bool containsIndex(NSUInteger index) const { return set_.count(index) != 0; }
    NSUInteger firstIndex() const { return set_.empty() ? NSNotFound : *set_.begin(); }
    NSUInteger lastIndex() const { return set_.empty() ? NSNotFound : *set_.rbegin(); }
    // The smallest index greater than index, or NSNotFound.
    NSUInteger indexGreaterThanIndex(NSUInteger index) const {
        auto it = set_.upper_bound(index);
        return it == set_.end() ? NSNotFound : *it;
    }
    std::vector<NSUInteger> allIndexes() const { return {set_.begin(), set_.end()}; }   // ascending

    void addIndex(NSUInteger index) { set_.insert(index); }
    void addIndexes(const NSIndexSet& other) { set_.insert(other.set_.begin(), other.set_.end()); }
    void removeIndex(NSUInteger index) { set_.erase(index); }
    void removeAllIndexes() { set_.clear(); }
    // Shifts every index >= index by delta (negative deltas drop indexes that would go below index).
    void shiftIndexesStartingAtIndex(NSUInteger index, NSInteger delta);

    std::set<NSUInteger>::const_iterator begin() const { return set_.begin(); }
    std::set<NSUInteger>::const_iterator end() const { return set_.end(); }
    friend bool operator==(const NSIndexSet&, const NSIndexSet&) = default;

private:
    std::set<NSUInteger> set_;
};
using NSMutableIndexSet = NSIndexSet;
