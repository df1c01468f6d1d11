// Sound effects and music played through DirectMusic by alias.
#pragma once

#include <kiv/platform/dmusici.h>
#include <kiv/platform/windows.h>

#include <map>
#include <string>

// Loads sound and music files once under an alias and plays, loops and stops
// them by alias. Every play is a secondary segment, so sounds overlap. The
// loader and performance are made on first need; Disable mutes the object
// (play and stop requests then do nothing).
class CKivDirectMusicBase {
 public:
  CKivDirectMusicBase();
  virtual ~CKivDirectMusicBase();
  // The object owns COM references; a copy would release them twice.
  CKivDirectMusicBase(const CKivDirectMusicBase&) = delete;
  CKivDirectMusicBase& operator=(const CKivDirectMusicBase&) = delete;

  // A second initialisation stops all sound and gives the first loader and
  // performance back; loaded aliases are kept and downloaded again.
  void Init(HWND hWnd, const char* szSearchDir);
  void Init(const char* szSearchDir);
  void InitEx(HWND hWnd, const char* szSearchDir, DWORD defaultPathType, DWORD pchannelCount,
              DWORD audioFlags);
  void Release();

  // A load that fails takes its alias out again, so that it can be retried.
  void Load(const char* szFile, const char* szAlias = nullptr);
  void Play(const char* szAlias);
  void PlaySegment(const char* szAlias);
  // Plays `repeats` additional times (DMUS_SEG_REPEAT_INFINITE: until stopped).
  void LoopPlaySegment(const char* szAlias, DWORD repeats);
  void Stop(const char* szAlias);
  void StopSegment(IDirectMusicSegment* pSegment);
  // Master volume in hundredths of a decibel (0 unity, -20000 .. +2000).
  void SetVolume(int volume);
  IDirectMusicSegment8* GetSegmentPtr(const char* szAlias);
  void Enable() { m_bEnabled = 1; }
  void Disable() { m_bEnabled = 0; }

 protected:
  IDirectMusicLoader8* m_pLoader;
  IDirectMusicPerformance8* m_pPerformance;
  std::map<std::string, IDirectMusicSegment8*> m_segments;
  int m_bEnabled;

 private:
  void InitCheck();
  int IsExist(const char* szAlias);
  void ExistChk(const char* szAlias);
  void ReleaseDevices();
};

// The name under which games use the DirectMusic sound.
class CKivAudio : public CKivDirectMusicBase {
 public:
  CKivAudio() = default;
  ~CKivAudio() override = default;
};
