/*
 * Shifts the indexes at or above a starting point by a signed distance, building a second set and
 * swapping it in.
 */
#include "Foundation/IndexSet.h"

void NSIndexSet::shiftIndexesStartingAtIndex(NSUInteger index, NSInteger delta) {
    if (delta == 0) return;
    std::set<NSUInteger> out;
    for (NSUInteger i : set_) {
        // With index 5 and delta -2, 3 and 4 are dropped and 5 becomes 3.
        if (i < index) {
            // A left shift overwrites the indexes just below the starting point.
            if (delta < 0 && static_cast<NSInteger>(i) >= static_cast<NSInteger>(index) + delta) continue;
            out.insert(i);
        } else {
            NSInteger moved = static_cast<NSInteger>(i) + delta;
            if (moved >= 0) out.insert(static_cast<NSUInteger>(moved));
        }
    }
    set_.swap(out);
}
