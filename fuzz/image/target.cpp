// Image files through the D3DX loaders: the info call and a texture made from
// the file, as a game loads its pictures.
#include "fuzz_support.h"

#include <kiv/platform/d3dx8.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kivfuzz::Setup();
  kivfuzz::Device();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = kivfuzz::WriteInput(data, size, ".img");
  D3DXIMAGE_INFO info{};
  HRESULT infoResult = D3DXGetImageInfoFromFileA(path.c_str(), &info);
  IDirect3DTexture8* texture = nullptr;
  HRESULT hr = D3DXCreateTextureFromFileExA(kivfuzz::Device(), path.c_str(), D3DX_DEFAULT,
                                            D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                            D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xFFFF00FF,
                                            nullptr, nullptr, &texture);
  // A texture is made only from a file whose header reads.
  if (SUCCEEDED(hr) && FAILED(infoResult)) __builtin_trap();
  if (texture) texture->Release();
  return 0;
}
