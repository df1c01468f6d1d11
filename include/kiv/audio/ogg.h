// Ogg Vorbis music through the playback plug-in "Vox.dll", loaded on first
// need. One stream at a time; Disable turns every call into nothing, so that
// a game runs without the plug-in.
#pragma once

#include <kiv/platform/vox.h>
#include <kiv/platform/windows.h>

class CKivOgg {
 public:
  CKivOgg();
  virtual ~CKivOgg();
  // The object owns the plug-in's object and its module handle: not copied.
  CKivOgg(const CKivOgg&) = delete;
  CKivOgg& operator=(const CKivOgg&) = delete;

  // Loads the plug-in and makes its object. A plug-in without the factory
  // export, or whose factory makes no object, is refused with the load
  // message and given back. A second Init while ready does nothing.
  void Init();
  void Release();

  void Load(const char* szFile);
  void UnLoad();
  void Unload() { UnLoad(); }
  // Plays the file, then `loopCount` more times (< 0: until StopLoop).
  void Play(int loopCount);
  // The pass playing becomes the last.
  void StopLoop();
  void Pause();
  // Linear amplitude, 0.0 silent to 1.0 full.
  void SetVolume(float volume);
  // From the volume last set to `targetVolume` over `time` milliseconds.
  void Fade(float targetVolume, int time);
  void FadeIn(int time);
  void FadeOut(int time);
  void Enable() { m_bEnabled = 1; }
  void Disable() { m_bEnabled = 0; }
  Vox* GetVoxPtr() { return m_pVox; }

 protected:
  HMODULE m_hVoxDll;
  Vox* m_pVox;
  int m_bLoaded;
  int m_bEnabled;
  float m_fVolume;

 private:
  void InitCheck();
  void LoadCheck();
};
