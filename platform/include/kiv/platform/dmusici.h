// Windows-shaped platform API: DirectMusic 8 — a loader that reads wave and
// Standard MIDI files into segments, and a performance that plays segments as
// voices of the platform's mixer (the same mixer DirectSound buffers use).
// MIDI is rendered by FluidSynth with a General MIDI SoundFont
// (KIV_SOUNDFONT=file, else Debian's TimGM6mb).
#pragma once

#include <kiv/platform/windef.h>
#include <kiv/platform/winnls.h>
#include <kiv/platform/dsound.h>

typedef LONG MUSIC_TIME;
typedef LONGLONG REFERENCE_TIME;

// ---------------------------------------------------------------- results
// The loader tells three load failures apart:
//  DMUS_E_LOADER_FAILEDOPEN          the file cannot be opened (missing,
//                                    unreadable, a folder);
//  DMUS_E_LOADER_FORMATNOTSUPPORTED  not a kind of file or an encoding we play
//                                    (unknown type, more than two channels,
//                                    RIFX, RF64, MIDI type 2, MIDI
//                                    without a synthesizer or SoundFont, ...);
//  DMUS_E_UNSUPPORTED_STREAM         a wave or MIDI file whose content is
//                                    damaged (truncated, inconsistent sizes,
//                                    no data, illegal MIDI events).
#define DMUS_E_LOADER_FAILEDOPEN ((HRESULT)0x88781182u)
#define DMUS_E_LOADER_FORMATNOTSUPPORTED ((HRESULT)0x88781183u)
#define DMUS_E_UNSUPPORTED_STREAM ((HRESULT)0x88781150u)
#define DMUS_E_LOADER_BADPATH ((HRESULT)0x887811A4u)
#define DMUS_E_NOT_INIT ((HRESULT)0x88781202u)
#define DMUS_E_ALREADY_INITED ((HRESULT)0x88781203u)
#define DMUS_E_TYPE_UNSUPPORTED ((HRESULT)0x88781178u)
#define DMUS_E_NOT_DOWNLOADED_TO_PORT ((HRESULT)0x88781200u)

// ---------------------------------------------------------------- flags
#define DMUS_APATH_SHARED_STEREOPLUSREVERB 1
#define DMUS_APATH_DYNAMIC_3D 6
#define DMUS_APATH_DYNAMIC_MONO 7
#define DMUS_APATH_DYNAMIC_STEREO 8

#define DMUS_AUDIOF_3D 0x1u
#define DMUS_AUDIOF_ENVIRON 0x2u
#define DMUS_AUDIOF_EAX 0x4u
#define DMUS_AUDIOF_DMOS 0x8u
#define DMUS_AUDIOF_STREAMING 0x10u
#define DMUS_AUDIOF_BUFFERS 0x20u
#define DMUS_AUDIOF_ALL 0x3Fu

#define DMUS_SEGF_REFTIME 0x40u
#define DMUS_SEGF_SECONDARY 0x80u
#define DMUS_SEGF_QUEUE 0x100u
#define DMUS_SEGF_CONTROL 0x200u
#define DMUS_SEGF_DEFAULT 0x4000u

#define DMUS_SEG_REPEAT_INFINITE 0xFFFFFFFFu

// Master volume in hundredths of a decibel: 0 is unity; values are clamped
// to DMUS_VOLUME_MIN (silence) .. DMUS_VOLUME_MAX (+20 dB).
#define DMUS_VOLUME_MIN (-20000)
#define DMUS_VOLUME_MAX 2000

// ---------------------------------------------------------------- GUIDs
extern const GUID CLSID_DirectMusicLoader;
extern const GUID CLSID_DirectMusicPerformance;
extern const GUID CLSID_DirectMusicSegment;
extern const GUID IID_IDirectMusicLoader;
extern const GUID IID_IDirectMusicLoader8;
extern const GUID IID_IDirectMusicPerformance;
extern const GUID IID_IDirectMusicPerformance8;
extern const GUID IID_IDirectMusicSegment;
extern const GUID IID_IDirectMusicSegment8;
extern const GUID GUID_DirectMusicAllTypes;
extern const GUID GUID_PerfMasterVolume;

// ---------------------------------------------------------------- interfaces
struct IDirectMusic : IUnknown {};
struct IDirectMusicSegmentState : IUnknown {};
struct DMUS_AUDIOPARAMS;

struct IDirectMusicSegment : IUnknown {
  // The length of one play in milliseconds.
  virtual HRESULT GetLength(MUSIC_TIME* length) = 0;
  // Additional plays after the first; DMUS_SEG_REPEAT_INFINITE loops forever.
  virtual HRESULT SetRepeats(DWORD repeats) = 0;
  virtual HRESULT GetRepeats(DWORD* repeats) = 0;
  // Prepares the segment's sound for a performance (or the performance of an
  // audio path): waves are converted to the mixer's format, for MIDI a
  // synthesizer is made ready (MIDI is synthesized as it plays).
  virtual HRESULT Download(IUnknown* audioPath) = 0;
  virtual HRESULT Unload(IUnknown* audioPath) = 0;
};
struct IDirectMusicSegment8 : IDirectMusicSegment {};

struct IDirectMusicLoader : IUnknown {
  // Relative file names are resolved against the folder (empty: the current
  // folder).
  virtual HRESULT SetSearchDirectory(REFGUID objectClass, WCHAR* path, BOOL clear) = 0;
  virtual HRESULT LoadObjectFromFile(REFGUID objectClass, REFIID iid, WCHAR* filePath,
                                     void** object) = 0;
};
struct IDirectMusicLoader8 : IDirectMusicLoader {};

struct IDirectMusicPerformance : IUnknown {
  virtual HRESULT Stop(IDirectMusicSegment* segment, IDirectMusicSegmentState* segmentState,
                       MUSIC_TIME time, DWORD flags) = 0;
  virtual HRESULT IsPlaying(IDirectMusicSegment* segment,
                            IDirectMusicSegmentState* segmentState) = 0;
  virtual HRESULT SetGlobalParam(REFGUID type, void* param, DWORD size) = 0;
  virtual HRESULT GetGlobalParam(REFGUID type, void* param, DWORD size) = 0;
  virtual HRESULT CloseDown() = 0;
};

struct IDirectMusicPerformance8 : IDirectMusicPerformance {
  // Opens the platform's sound output (a null output when there is no
  // device). directMusic must be null; a non-null directSound receives the
  // DirectSound object the performance plays through.
  virtual HRESULT InitAudio(IDirectMusic** directMusic, IDirectSound** directSound, HWND hwnd,
                            DWORD defaultPathType, DWORD pchannelCount, DWORD flags,
                            DMUS_AUDIOPARAMS* params) = 0;
  // Each play is a voice of its own: a secondary segment sounds over whatever
  // plays; a primary one first stops the primary segment playing. The start
  // time must be 0 (as soon as possible) and no segment state is handed out.
  virtual HRESULT PlaySegmentEx(IUnknown* source, WCHAR* segmentName, IUnknown* transition,
                                DWORD flags, LONGLONG startTime,
                                IDirectMusicSegmentState** segmentState, IUnknown* from,
                                IUnknown* audioPath) = 0;
  // Stops every playing instance of a segment, or everything when null, at once.
  virtual HRESULT StopEx(IUnknown* objectToStop, LONGLONG stopTime, DWORD flags) = 0;
};
