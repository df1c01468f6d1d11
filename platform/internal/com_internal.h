// The platform's own in-process COM classes: each family registers the
// classes it implements, and CoCreateInstance makes them by class id.
#pragma once

#include <kiv/platform/objbase.h>

namespace kiv::platform {

// Makes a new object holding one reference, or fails with a result code.
typedef HRESULT (*ComFactory)(IUnknown** object);

// Registers a class (replacing an earlier factory for the same id). A named
// class can be failed alone by the fault "CoCreateInstance:<name>".
void RegisterComClass(const CLSID& clsid, ComFactory factory, const char* name = nullptr);
void UnregisterComClass(const CLSID& clsid);

// True while CoInitialize calls on this thread outnumber CoUninitialize.
bool ComInitializedOnThisThread();

}  // namespace kiv::platform
