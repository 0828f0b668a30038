#pragma once
// Running the real Qt event loop from a test (main thread): timers fire, the main queue drains.
#include <functional>

// Processes pending events (and main-queue blocks) until `condition` holds or `timeoutSeconds`
// passed. True when the condition held. Never sleeps blindly: it waits for events.
bool pumpUntil(const std::function<bool()>& condition, double timeoutSeconds = 10);
// Processes what is pending now (posted events, due timers), a few rounds.
void pumpEvents();
