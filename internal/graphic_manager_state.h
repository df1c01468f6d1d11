// Process-wide state of the graphic managers, internal to the library.
#pragma once

class CKivGraphicManager;

// Live managers: constructors add one, destructors take one away.
extern int g_nGraphicManagerCount;
// Set by Init when its manager is the only live one, null otherwise.
extern CKivGraphicManager* g_defaultGd;
