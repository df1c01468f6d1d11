/*
 * Gives the fuzz targets their shared ground: environment settings, the input as a scratch file,
 * and a window, device and music loader held in function statics. Setup has to come first, since
 * its variables only reach code that reads them later. Each static is filled on the first call and
 * kept, so successive inputs work on the same objects. LoadAsSegment writes the bytes out, then
 * passes the path to the loader.
 */
#include "fuzz_support.h"

#include <kiv/platform/automation/d3d.h>
#include <kiv/platform/objbase.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kivfuzz {

void Setup() {
  setenv("KIV_HEADLESS", "1", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

std::string WriteInput(const uint8_t* data, size_t size, const char* ext) {
  // The process id in the folder name keeps parallel runs from overwriting each other's input.
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              ("kiv-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  // One file per extension: a new .ini replaces the last one, while an input.bmp written earlier
  // stays beside it.
  std::string path = (dir / (std::string("input") + ext)).string();
  // Opening with "wb" empties the old file, so 3 bytes after 10 leave 3, and size 0 leaves an
  // empty file. The path is returned even when the open fails.
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

HWND Window() {
  static HWND hwnd = [] {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "kiv fuzz";
    RegisterClassExA(&wc);
    return CreateWindowExA(0, "kiv fuzz", "fuzz", WS_CAPTION | WS_SYSMENU, 0, 0, 64, 48,
                           GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
  }();
  return hwnd;
}

IDirect3DDevice8* Device() {
  static IDirect3DDevice8* dev = [] {
    IDirect3DDevice8* d = nullptr;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) return d;
    D3DDISPLAYMODE mode;
    d3d->GetAdapterDisplayMode(0, &mode);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = Window();
    pp.Windowed = TRUE;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d);
    return d;
  }();
  // Null when either Direct3DCreate8 or CreateDevice failed; stopping here means callers never get
  // a null device.
  if (!dev) {
    std::fprintf(stderr, "kiv fuzz: no device could be made\n");
    std::abort();
  }
  return dev;
}

IDirectMusicLoader8* MusicLoader() {
  static IDirectMusicLoader8* loader = [] {
    IDirectMusicLoader8* l = nullptr;
    // COM has to be started before CoCreateInstance; a null result is kept, not retried, hence the
    // check in LoadAsSegment.
    CoInitialize(nullptr);
    CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                     reinterpret_cast<void**>(&l));
    return l;
  }();
  return loader;
}

void LoadAsSegment(const uint8_t* data, size_t size, const char* ext) {
  std::string path = WriteInput(data, size, ext);
  std::wstring wide(path.begin(), path.end());
  IDirectMusicSegment8* seg = nullptr;
  if (MusicLoader() && SUCCEEDED(MusicLoader()->LoadObjectFromFile(CLSID_DirectMusicSegment,
                                                                   IID_IDirectMusicSegment8, wide.data(),
                                                                   reinterpret_cast<void**>(&seg))) &&
      seg) {
    MUSIC_TIME length = 0;
    seg->GetLength(&length);
    seg->Release();
  }
}

}  // namespace kivfuzz
