/*
 * Plays sounds through DirectMusic, keeping each loaded segment in m_segments under an alias.
 * Loading, playing, stopping and setting the volume run InitCheck before they touch the devices,
 * so a loader and a performance are made on first use if no Init call came before. Load takes a
 * segment from its file into the map and on to the performance, and later calls find it by its
 * alias. Devices and segments have separate lives: a second initialisation replaces the devices
 * but keeps the aliases, while Release gives up both.
 */
#include <kiv/audio/direct_music.h>

#include <kiv/core/exception.h>
#include <kiv/frame/window.h>

#include <vector>

namespace {

const DWORD kDefaultPathType = 8;  // DMUS_APATH_DYNAMIC_STEREO
const DWORD kDefaultPchannels = 64;
const DWORD kDefaultAudioFlags = 63;  // DMUS_AUDIOF_ALL

// ANSI to wide, as long as the text is: long paths are not cut.
std::vector<WCHAR> Wide(const char* text) {
  if (!text) text = "";
  // The length -1 makes the count include the ending zero: "bgm" gives n = 4. On failure n is 0,
  // and the single zero element that is left still reads as an empty string.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::vector<WCHAR> wide(size_t(n > 0 ? n : 1), WCHAR(0));
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  return wide;
}

}  // namespace

CKivDirectMusicBase::CKivDirectMusicBase()
    : m_pLoader(nullptr), m_pPerformance(nullptr), m_bEnabled(1) {}

CKivDirectMusicBase::~CKivDirectMusicBase() { Release(); }

void CKivDirectMusicBase::Init(HWND hWnd, const char* szSearchDir) {
  InitEx(hWnd, szSearchDir, kDefaultPathType, kDefaultPchannels, kDefaultAudioFlags);
}

void CKivDirectMusicBase::Init(const char* szSearchDir) {
  InitEx(nullptr, szSearchDir, kDefaultPathType, kDefaultPchannels, kDefaultAudioFlags);
}

void CKivDirectMusicBase::InitEx(HWND hWnd, const char* szSearchDir, DWORD defaultPathType,
                                 DWORD pchannelCount, DWORD audioFlags) {
  if (!hWnd) hWnd = GetDefaultHwnd();
  // Both pointers must be null from here on, or the CoCreateInstance calls below would overwrite
  // live objects and leak them. The segments stay in the map for the loop at the end.
  ReleaseDevices();
  // A step that fails gives back what the steps before it made, so that the
  // next operation initialises again instead of using a half-made pair.
  auto check = [this](HRESULT hr, const char* message) {
    // Success codes other than S_OK count as failures too. The steps below use the pointers
    // cleared here without a test, so RokAssert must not return for a failed hr.
    if (hr == S_OK) return;
    ReleaseDevices();
    RokAssert(hr, S_OK, "%s", message);
  };
  check(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8,
                         reinterpret_cast<void**>(&m_pLoader)),
        "CKivDirectMusicBase::Init()  CoCreateInstance(DirectMusicLoader)に失敗。");
  check(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC,
                         IID_IDirectMusicPerformance8, reinterpret_cast<void**>(&m_pPerformance)),
        "CKivDirectMusicBase::Init()  CoCreateInstance(DirectMusicPerformance)に失敗。");
  // The two null pointers let the performance make its own DirectMusic and DirectSound objects.
  // This has to come before the Download calls below, which need a performance with its audio set
  // up.
  check(m_pPerformance->InitAudio(nullptr, nullptr, hWnd, defaultPathType, pchannelCount,
                                  audioFlags, nullptr),
        "CKivDirectMusicBase::Init()  m_pPerformance->InitAudio()に失敗。");
  std::vector<WCHAR> dir = Wide(szSearchDir);
  check(m_pLoader->SetSearchDirectory(GUID_DirectMusicAllTypes, dir.data(), FALSE),
        "CKivDirectMusicBase::Init()  m_pLoader->SetSearchDirectory()に失敗。");
  // Aliases loaded before a second initialisation play on the new performance.
  for (auto& [alias, segment] : m_segments) {
    if (!segment) continue;
    RokAssert(segment->Download(m_pPerformance), S_OK,
              "CKivDirectMusicBase::Load()  m_segments[szAlias]->Download()に失敗。");
  }
}

// Stops all sound and gives up the loader and the performance.
void CKivDirectMusicBase::ReleaseDevices() {
  // CloseDown has to come before the last Release of a performance. Each pointer is tested by
  // itself because InitEx can fail with only the loader made. Setting them to null makes a second
  // call do nothing and tells InitCheck to start again.
  if (m_pPerformance) {
    m_pPerformance->Stop(nullptr, nullptr, 0, 0);
    m_pPerformance->CloseDown();
  }
  if (m_pLoader) {
    m_pLoader->Release();
    m_pLoader = nullptr;
  }
  if (m_pPerformance) {
    m_pPerformance->Release();
    m_pPerformance = nullptr;
  }
}

void CKivDirectMusicBase::Release() {
  // Sounds are stopped before the segments they play are given back.
  ReleaseDevices();
  for (auto& [alias, segment] : m_segments)
    if (segment) segment->Release();
  m_segments.clear();
}

void CKivDirectMusicBase::InitCheck() {
  if (!m_pLoader || !m_pPerformance)
    InitEx(nullptr, "", kDefaultPathType, kDefaultPchannels, kDefaultAudioFlags);
}

int CKivDirectMusicBase::IsExist(const char* szAlias) {
  return szAlias && m_segments.count(szAlias) ? 1 : 0;
}

void CKivDirectMusicBase::ExistChk(const char* szAlias) {
  // IsExist is asked first because operator[] would add a null entry for an unknown alias, and
  // Load would then refuse that name as taken.
  if (!IsExist(szAlias) || !m_segments[szAlias])
    RokThrow(0, "CKivDirectMusicBase  m_segments[%s]は存在しない、または正しく初期化されていません。",
             szAlias ? szAlias : "(null)");
}

void CKivDirectMusicBase::Load(const char* szFile, const char* szAlias) {
  InitCheck();
  if (!szFile) szFile = "";
  if (!szAlias) szAlias = szFile;
  // A second Load under a live alias is refused, since writing over the entry would lose the
  // pointer to the old segment without releasing it.
  if (IsExist(szAlias))
    RokThrow(0, "CKivDirectMusicBase::Load()  既に\"%s\"の名前のセグメントは存在します。", szAlias);
  const std::string alias = szAlias;
  const std::string file = szFile;  // the alias may be the file name itself
  // This refers to the map's own slot, so a successful load stores the segment there with no
  // further step. After erase the reference is dead, and the messages below use only the copied
  // strings.
  IDirectMusicSegment8*& entry = m_segments[alias];
  entry = nullptr;
  std::vector<WCHAR> wideFile = Wide(file.c_str());
  HRESULT hr = m_pLoader->LoadObjectFromFile(CLSID_DirectMusicSegment, IID_IDirectMusicSegment8,
                                             wideFile.data(), reinterpret_cast<void**>(&entry));
  if (hr != S_OK) {
    // The alias goes out again, so that the game can load it anew.
    if (entry) entry->Release();
    m_segments.erase(alias);
    if (hr == static_cast<HRESULT>(0x88781182u))
      RokThrow(hr, "CKivDirectMusicBase::Load()  ファイル \"%s\" は見つからないか有効なMediaファイルではありません。",
               file.c_str());
    if (hr == static_cast<HRESULT>(0x88781183u) || hr == static_cast<HRESULT>(0x88781150u))
      RokThrow(hr, "CKivDirectMusicBase::Load()  ファイル \"%s\" はサポートされていないAudio形式です。",
               file.c_str());
    RokThrow(hr, "Audioファイル \"%s\" の読み込みに失敗。", file.c_str());
  }
  hr = entry->Download(m_pPerformance);
  // A segment that cannot be downloaded is dropped together with its alias, so the same name can
  // be loaded again.
  if (hr != S_OK) {
    entry->Release();
    m_segments.erase(alias);
    RokThrow(hr, "CKivDirectMusicBase::Load()  m_segments[szAlias]->Download()に失敗。");
  }
}

void CKivDirectMusicBase::Play(const char* szAlias) { PlaySegment(szAlias); }

void CKivDirectMusicBase::PlaySegment(const char* szAlias) {
  if (m_bEnabled != 1) return;
  LoopPlaySegment(szAlias, 0);
}

void CKivDirectMusicBase::LoopPlaySegment(const char* szAlias, DWORD repeats) {
  // While playing is disabled nothing is looked up, so even an unknown alias passes without an
  // error.
  if (m_bEnabled != 1) return;
  InitCheck();
  ExistChk(szAlias);
  IDirectMusicSegment8* segment = m_segments[szAlias];
  // The count is of extra passes: 0 plays once, 2 plays three times. It is stored on the segment
  // that all plays of this alias share, so it is set anew before each start.
  segment->SetRepeats(repeats);
  // A secondary segment sounds beside those already playing; without the flag it would be the
  // primary one and take the place of the current primary.
  HRESULT hr = m_pPerformance->PlaySegmentEx(segment, nullptr, nullptr, DMUS_SEGF_SECONDARY, 0,
                                             nullptr, nullptr, nullptr);
  RokAssert(hr, S_OK, "CKivDirectMusicBase::PlaySegment()  m_pPerformance->PlaySegmentEx()に失敗。");
}

void CKivDirectMusicBase::Stop(const char* szAlias) {
  if (m_bEnabled != 1) return;
  InitCheck();
  ExistChk(szAlias);
  StopSegment(m_segments[szAlias]);
}

void CKivDirectMusicBase::StopSegment(IDirectMusicSegment* pSegment) {
  if (m_bEnabled != 1) return;
  InitCheck();
  HRESULT hr = m_pPerformance->StopEx(pSegment, 0, 0);
  RokAssert(hr, S_OK, "CKivDirectMusicBase::StopSegment()  m_pPerformance->StopEx()に失敗。");
}

void CKivDirectMusicBase::SetVolume(int volume) {
  InitCheck();
  // GUID_PerfMasterVolume takes a LONG in hundredths of a decibel: -600 is 6 dB down, 0 is no
  // change. It acts on the whole performance, not on one alias, and is not held back by
  // m_bEnabled.
  LONG value = volume;
  HRESULT hr = m_pPerformance->SetGlobalParam(GUID_PerfMasterVolume, &value, sizeof value);
  RokAssert(hr, S_OK, "CKivDirectMusicBase::SetVolume()  m_pPerformance->SetGlobalParam()に失敗。");
}

IDirectMusicSegment8* CKivDirectMusicBase::GetSegmentPtr(const char* szAlias) {
  InitCheck();
  ExistChk(szAlias);
  // No AddRef is made here: the map keeps its reference, and Release() gives it back.
  return m_segments[szAlias];
}
