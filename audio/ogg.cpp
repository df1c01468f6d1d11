/*
 * Plays one sound file at a time through an object created by Vox.dll. Load fetches the DLL and
 * the object on first use; the playback calls then need a loaded file, and LoadCheck throws
 * without one. Loading and playback calls do nothing while m_bEnabled is not 1. The last volume is
 * kept in m_fVolume, because a fade has to name its starting level.
 */
#include <kiv/audio/ogg.h>

#include <kiv/core/exception.h>

namespace {
const char kVoxDll[] = "Vox.dll";
}

CKivOgg::CKivOgg()
    : m_hVoxDll(nullptr), m_pVox(nullptr), m_bLoaded(0), m_bEnabled(1), m_fVolume(1.0f) {}

CKivOgg::~CKivOgg() { Release(); }

void CKivOgg::Init() {
  if (m_bEnabled != 1) return;
  if (m_pVox) return;  // a second module and object would never be given back
  if (!m_hVoxDll) {
    m_hVoxDll = LoadLibraryA(kVoxDll);
    if (!m_hVoxDll) RokThrow(0, "CKivOgg::Init()  %s のロードに失敗しました。", kVoxDll);
  }
  // Through void* so that the compiler takes the export for what it is.
  auto create = reinterpret_cast<VOXCREATEPROC>(
      reinterpret_cast<void*>(GetProcAddress(m_hVoxDll, VOX_CREATE_EXPORT)));
  // A missing export and a create call that returns null end in the same error path.
  m_pVox = create ? create() : nullptr;
  if (!m_pVox) {
    // Not a usable plug-in: give it back, as if it had not been found.
    FreeLibrary(m_hVoxDll);
    m_hVoxDll = nullptr;
    RokThrow(0, "CKivOgg::Init()  %s のロードに失敗しました。", kVoxDll);
  }
}

void CKivOgg::Release() {
  if (m_pVox) {
    UnLoad();
    // The object's code lives in the DLL, so it must be destroyed before FreeLibrary unmaps it.
    m_pVox->Destroy();
    m_pVox = nullptr;
  }
  if (m_hVoxDll) {
    FreeLibrary(m_hVoxDll);
    m_hVoxDll = nullptr;
  }
}

void CKivOgg::InitCheck() {
  if (!m_pVox) Init();
}

void CKivOgg::LoadCheck() {
  if (m_bLoaded != 1) RokThrow(0, "CKivOgg  Load()を先に実行してください。");
}

void CKivOgg::Load(const char* szFile) {
  if (m_bEnabled != 1) return;
  InitCheck();
  if (m_pVox->Load(szFile) != VOX_TRUE)
    RokThrow(0, "CKivOgg::Load()  %s の読み込みに失敗しました。", szFile ? szFile : "(null)");
  m_bLoaded = 1;
}

void CKivOgg::UnLoad() {
  if (m_bEnabled != 1) return;
  InitCheck();
  m_pVox->Release();
  m_bLoaded = 0;
}

void CKivOgg::Play(int loopCount) {
  if (m_bEnabled != 1) return;
  LoadCheck();
  // The loop count goes in first; if it is refused, playback is not started.
  if (m_pVox->SetLoop(loopCount) != VOX_TRUE)
    RokThrow(0, "CKivOgg::SetLoop()  ループ回数の設定に失敗しました。");
  if (m_pVox->Play() != VOX_TRUE) RokThrow(0, "CKivOgg::Play()  再生に失敗しました。");
}

void CKivOgg::StopLoop() {
  if (m_bEnabled != 1) return;
  LoadCheck();
  if (m_pVox->SetLoop(0) != VOX_TRUE)
    RokThrow(0, "CKivOgg::SetLoop()  ループ回数の設定に失敗しました。");
}

void CKivOgg::Pause() {
  if (m_bEnabled != 1) return;
  LoadCheck();
  if (m_pVox->Pause() != VOX_TRUE) RokThrow(0, "CKivOgg::Pause()  ポーズに失敗しました。");
}

void CKivOgg::SetVolume(float volume) {
  if (m_bEnabled != 1) return;
  LoadCheck();
  if (m_pVox->SetVolume(volume) != VOX_TRUE)
    RokThrow(0, "CKivOgg::SetVolume()  ボリュームの設定に失敗しました。");
  // Stored only once the plug-in has accepted it, so a refused value does not become the start of
  // the next fade.
  m_fVolume = volume;
}

void CKivOgg::Fade(float targetVolume, int time) {
  if (m_bEnabled != 1) return;
  LoadCheck();
  if (m_pVox->Fade(m_fVolume, targetVolume, time) != VOX_TRUE)
    RokThrow(0, "CKivOgg::Fade()  フェード処理に失敗しました。");
  // The target is recorded at once, not when the time is up. After SetVolume(0.5f), FadeOut fades
  // from 0.5 to 0, and the next Fade starts from 0.
  m_fVolume = targetVolume;
}

void CKivOgg::FadeIn(int time) {
  SetVolume(0.0f);
  Fade(1.0f, time);
}

void CKivOgg::FadeOut(int time) { Fade(0.0f, time); }
