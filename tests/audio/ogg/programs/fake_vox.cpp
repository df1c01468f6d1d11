// A stand-in plug-in that writes every call it gets to standard output and
// refuses the slots listed in KIV_FAKE_VOX_REFUSE (numbers, comma separated).
// With KIV_FAKE_VOX_NULL=1 its factory makes no object.
#include <kiv/platform/vox.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Refused(int slot) {
  const char* list = std::getenv("KIV_FAKE_VOX_REFUSE");
  if (!list) return false;
  std::string s = std::string(",") + list + ",";
  return s.find("," + std::to_string(slot) + ",") != std::string::npos;
}

VOXBOOL Answer(int slot) {
  std::fflush(stdout);
  // A refusal that is not 0 either: anything but 1 must count as one.
  return Refused(slot) ? VOXBOOL(slot % 2 ? 0 : 2) : VOX_TRUE;
}

class FakeVox final : public Vox {
 public:
  VOXBOOL Load(const char* f) override {
    std::printf("vox: Load(%s)\n", f ? f : "null");
    return Answer(0);
  }
  VOXBOOL Play() override {
    std::printf("vox: Play\n");
    return Answer(1);
  }
  VOXBOOL Pause() override {
    std::printf("vox: Pause\n");
    return Answer(2);
  }
  VOXBOOL Release() override {
    std::printf("vox: Release\n");
    return Answer(3);
  }
  VOXBOOL SetLoop(int n) override {
    std::printf("vox: SetLoop(%d)\n", n);
    return Answer(4);
  }
  VOXBOOL IsPlaying() override {
    std::printf("vox: IsPlaying\n");
    return Answer(5);
  }
  VOXBOOL SetVolume(float v) override {
    std::printf("vox: SetVolume(%g)\n", double(v));
    return Answer(6);
  }
  float GetVolume() override { return 0; }
  VOXBOOL Fade(float a, float b, int t) override {
    std::printf("vox: Fade(%g,%g,%d)\n", double(a), double(b), t);
    return Answer(8);
  }
  void Destroy() override {
    std::printf("vox: Destroy\n");
    std::fflush(stdout);
    delete this;
  }
};

__attribute__((destructor)) void Unloaded() {
  std::printf("vox: unloaded\n");
  std::fflush(stdout);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) Vox* CreateVox() {
  const char* none = std::getenv("KIV_FAKE_VOX_NULL");
  std::printf("vox: CreateVox\n");
  std::fflush(stdout);
  if (none && std::strcmp(none, "1") == 0) return nullptr;
  return new FakeVox();
}
