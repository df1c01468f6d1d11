// Runs CKivOgg calls named on the command line, one line of output each:
//   load:FILE unload play:N stoploop pause setvolume:V fade:V,T fadein:T
//   fadeout:T release init enable disable state
// "state" prints whether the module and object are held, the loaded flag and
// the volume last set.
#include <kivlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Probe : public CKivOgg {
 public:
  void State() {
    std::printf("state: module=%d object=%d loaded=%d volume=%g\n", m_hVoxDll != nullptr,
                m_pVox != nullptr, m_bLoaded, double(m_fVolume));
  }
};

}  // namespace

int main(int argc, char** argv) {
  Probe ogg;
  for (int i = 1; i < argc; ++i) {
    std::string op = argv[i], arg;
    if (auto c = op.find(':'); c != std::string::npos) {
      arg = op.substr(c + 1);
      op = op.substr(0, c);
    }
    std::fflush(stdout);
    try {
      if (op == "load") ogg.Load(arg.c_str());
      else if (op == "unload") ogg.UnLoad();
      else if (op == "play") ogg.Play(std::atoi(arg.c_str()));
      else if (op == "stoploop") ogg.StopLoop();
      else if (op == "pause") ogg.Pause();
      else if (op == "setvolume") ogg.SetVolume(std::strtof(arg.c_str(), nullptr));
      else if (op == "fade") ogg.Fade(std::strtof(arg.c_str(), nullptr), std::atoi(arg.substr(arg.find(',') + 1).c_str()));
      else if (op == "fadein") ogg.FadeIn(std::atoi(arg.c_str()));
      else if (op == "fadeout") ogg.FadeOut(std::atoi(arg.c_str()));
      else if (op == "release") ogg.Release();
      else if (op == "init") ogg.Init();
      else if (op == "enable") ogg.Enable();
      else if (op == "disable") ogg.Disable();
      else if (op == "state") ogg.State();
      else {
        std::printf("unknown operation %s\n", op.c_str());
        return 2;
      }
    } catch (const RokCommonException& e) {
      std::printf("throw %d: %s\n", e.nErrCode, e.szMsg);
    }
  }
  // What follows comes from the destructor.
  std::printf("end\n");
  std::fflush(stdout);
  return 0;
}
