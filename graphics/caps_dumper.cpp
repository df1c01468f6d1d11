/*
 * Writes a plain-text report of the display adapters and of one capability set to a log file in
 * the current directory. DumpCapsAll opens the file, hands it to the adapter writer and then to
 * the capability writer, and closes it. The true/false lines come from a table; the other
 * capability values are printed as plain numbers.
 */
#include "caps_dumper.h"

#include <kiv/core/debug_log.h>
#include <kiv/core/exception.h>

#include <cstdio>
#include <cstring>

namespace {

// The pointer to member picks which DWORD of D3DCAPS8 to read, so flags from different fields can
// share one table and one loop.
struct CapsFlag {
  DWORD D3DCAPS8::*field;
  DWORD mask;
  const char* label;
};

// Rows appear in the log in this order. Each mask is a single bit, so a nonzero AND means the flag
// is set.
const CapsFlag kFlags[] = {
    {&D3DCAPS8::Caps2, 0x10000000, "Driver Manage Resource"},
    {&D3DCAPS8::DevCaps, 0x20000, "CanBLTSYSTONONLOCAL"},
    {&D3DCAPS8::DevCaps, 0x800, "CanRENDERAFTERFLIP"},
    {&D3DCAPS8::DevCaps, 0x400, "DrawPrimitive HAL Export"},
    {&D3DCAPS8::DevCaps, 0x10, "Execute SYSTEM MEMORY"},
    {&D3DCAPS8::DevCaps, 0x20, "EXECUTE VIDEO MEMORY"},
    {&D3DCAPS8::DevCaps, 0x80000, "HW RASTERIZATION"},
    {&D3DCAPS8::DevCaps, 0x10000, "HW TRANSFORM AND LIGHT"},
    {&D3DCAPS8::DevCaps, 0x1000000, "NPATCHES"},
    {&D3DCAPS8::DevCaps, 0x100000, "PURE DEVICE"},
    {&D3DCAPS8::DevCaps, 0x200000, "QUINTICRTPATCHES"},
    {&D3DCAPS8::DevCaps, 0x400000, "RTPATCHES"},
    {&D3DCAPS8::DevCaps, 0x800000, "RTPATCHHANDLEZERO"},
    {&D3DCAPS8::DevCaps, 0x4000, "SEPARATETEXTUREMEMORIES"},
    {&D3DCAPS8::DevCaps, 0x1000, "TEXTURE NON LOCAL VID MEM"},
    {&D3DCAPS8::DevCaps, 0x100, "TEXTURE SYSTEM MEMORY"},
    {&D3DCAPS8::DevCaps, 0x200, "TEXTURE VIDEO MEMORY"},
    {&D3DCAPS8::DevCaps, 0x40, "TL VERTEX SYSTE MMEMORY"},
    {&D3DCAPS8::DevCaps, 0x80, "TL VERTEX VIDEO MEMORY"},
};

void WriteAdapters(FILE* fp, IDirect3D8* pD3d) {
  std::fprintf(fp, "==== AdapterInfo =================================\n\n");
  UINT count = pD3d->GetAdapterCount();
  for (UINT adapter = 0; adapter < count; ++adapter) {
    D3DADAPTER_IDENTIFIER8 id;
    std::memset(&id, 0, sizeof id);
    // The result is not checked: a query that fails without writing leaves the zeroed structure,
    // which prints as empty names and version 0,0.
    pD3d->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &id);
    id.Description[sizeof id.Description - 1] = '\0';
    id.Driver[sizeof id.Driver - 1] = '\0';
    std::fprintf(fp, "Description :              %s\n", id.Description);
    std::fprintf(fp, "Driver :                   %s\n", id.Driver);
    // Both halves are printed as whole 32-bit numbers, not split into 16-bit parts: a HighPart of
    // 0x0006000E appears as 393230.
    std::fprintf(fp, "DriverVersion :            %d,%u\n\n", int(id.DriverVersion.HighPart),
                 unsigned(id.DriverVersion.LowPart));
  }
}

void WriteCaps(FILE* fp, const D3DCAPS8& caps) {
  std::fprintf(fp, "\n\n==== Caps =========================================\n\n");
  std::fprintf(fp, "DeviceType :               %u\n", unsigned(caps.DeviceType));
  std::fprintf(fp, "AdapterOrdinal :           %u\n\n", unsigned(caps.AdapterOrdinal));
  std::fprintf(fp, "Caps :                     0x%08x\n", unsigned(caps.Caps));
  std::fprintf(fp, "Caps2 :                    0x%08x\n", unsigned(caps.Caps2));
  std::fprintf(fp, "Caps3 :                    0x%08x\n\n", unsigned(caps.Caps3));
  for (const CapsFlag& flag : kFlags) {
    // The member is selected before the & is applied. With DevCaps at 0x10010, the rows for 0x10
    // and 0x10000 print true and the row for 0x20 prints false.
    if (caps.*flag.field & flag.mask)
      std::fprintf(fp, "%30s :   true\n", flag.label);
    else
      std::fprintf(fp, "%30s :   false\n", flag.label);
  }
  std::fprintf(fp, "\n");
  std::fprintf(fp, "PresentationIntervals :    0x%08x\n", unsigned(caps.PresentationIntervals));
  std::fprintf(fp, "CursorCaps :               0x%08x\n", unsigned(caps.CursorCaps));
  std::fprintf(fp, "DevCaps :                  0x%08x\n\n", unsigned(caps.DevCaps));
  std::fprintf(fp, "MaxTextureWidth :          %u\n", unsigned(caps.MaxTextureWidth));
  std::fprintf(fp, "MaxTextureHeight :         %u\n", unsigned(caps.MaxTextureHeight));
  std::fprintf(fp, "MaxTextureRepeat :         %u\n", unsigned(caps.MaxTextureRepeat));
  std::fprintf(fp, "MaxTextureAspectRatio :    %u\n\n", unsigned(caps.MaxTextureAspectRatio));
  std::fprintf(fp, "TextureOpCaps :            0x%08x\n\n", unsigned(caps.TextureOpCaps));
}

}  // namespace

void CKivD3dCapsDumper::DumpCapsAll(IDirect3D8* pD3d, const D3DCAPS8* pCaps) {
  g_debugLog.Print("+ CKivD3dCapsDumper::DumpAdapterInfo()");
  // Mode "w" discards the previous report, so the file describes the latest call. A failed open
  // goes to RokThrow, so a directory that cannot be written also stops the manager's Init.
  FILE* fp = std::fopen("KivDXGlphCaps.log", "w");
  if (!fp) RokThrow(0, "CKivD3dCapsDumper::DumpCapsAll()  ログファイルのオープンに失敗。");
  WriteAdapters(fp, pD3d);
  WriteCaps(fp, *pCaps);
  std::fclose(fp);
  g_debugLog.Print("- CKivD3dCapsDumper::DumpAdapterInfo()");
}
