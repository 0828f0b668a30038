#pragma once
// The system beep: a refused keystroke, an action that cannot be done. Under the test
// automation (AppKit/NSModalAutomation.h) the handler hears it and nothing sounds. Main thread.

void NSBeep();
