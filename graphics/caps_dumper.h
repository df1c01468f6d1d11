// Writes "KivDXGlphCaps.log": the display adapters and the capabilities of
// the device type the manager is about to use. Internal to the library.
#pragma once

#include <kiv/platform/d3d8.h>

class CKivD3dCapsDumper {
 public:
  void DumpCapsAll(IDirect3D8* pD3d, const D3DCAPS8* pCaps);
};
