/*
 * Exercises how a CKivGraphicManager picks and creates its Direct3D 8 device, reports failures,
 * logs, dumps device capabilities and sets blend states. Many tests are tables whose rows arm
 * faults by name, run Init and then compare the raised code and message, the captured log, or
 * both. Tests on GfxTest build the managers they need, so they can watch construction, failure and
 * destruction; those on DeviceTest draw through the ready m_gd and read the presented pixels or
 * the call trace. Faults, the log, the default manager and the current directory are shared by the
 * whole process, so the order of setup and the scope of the helper objects matter.
 */
#include "gfx_fixture.h"

#include "graphics/caps_dumper.h"
#include "graphics/graphic_manager_state.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using gfxtest::Catch;
using gfxtest::DeviceTest;
using gfxtest::GfxTest;
using gfxtest::LogCapture;
using kiv::automation::SetFault;

namespace {

// The entries about choosing the device, without their indentation, up to
// the entries of a raised exception (whose message the tests check apart).
std::vector<std::string> DeviceEntries(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) {
    // find_first_not_of gives npos for an empty or all-blank entry, and substr would throw on
    // that; clamping to the size yields an empty string, which no filter below matches.
    std::string t = e.substr(std::min(e.find_first_not_of(' '), e.size()));
    // Raised messages contain words the filter looks for, such as dwD3dDeviceMode in the text for
    // mode 0, so without this stop they would be collected as device entries.
    if (t.rfind("<<ThrowException>>", 0) == 0) break;
    if (t.find("HAL") != std::string::npos || t.find("REF") != std::string::npos ||
        t.find("dwD3dDeviceMode") != std::string::npos ||
        t.find("D3dCreateDevice") != std::string::npos || t.find("dispMode") != std::string::npos)
      out.push_back(t);
  }
  return out;
}

// Prefix of the entries logged for each attempt at a device; its two trailing spaces are part of
// the logged text.
const std::string kTry = "CKivGraphicManager::D3dCreateDevice()  ";

}  // namespace

// Runs Init under different modes and faults and reads the attempts back from the log. The rows
// show modes acting as sets of flags tried from the lowest upwards: 3 tries 1 and then 2, 0xA
// tries 2 and then 8. 0xFFFFFFFF lets Init choose a mode from the capabilities it finds.
TEST_F(GfxTest, DeviceFallbackOrder) {
  struct Case {
    const char* name;
    // Fault names narrow from left to right: "CreateDevice:HAL" fails any HAL creation, while the
    // suffix 00000044 limits it to behaviour flags 0x40 | 0x4. That is the T&L attempt alone, so
    // plain HAL can still succeed in the same row.
    std::vector<std::string> faults;
    DWORD mode;
    std::vector<std::string> entries;
    DWORD flag;  // 0: Init raises `message`
    std::string message;
  };
  const std::string hal = kTry + "HALにて試行します。", tl = kTry + "T&L HALにて試行します。",
                    ref = kTry + "REFにて試行します。", mixed = kTry + "ソフト＆ハードの混合にて試行します。",
                    ok = kTry + "成功。", failed = kTry + "失敗。", x8 = "dispMode.Format = D3DFMT_X8R8G8B8(32bit)";
  // Entries must be listed in the order they are logged, since the whole sequence is compared. A
  // fallback that stops too early, or tries one device too many, then fails the row even when the
  // final flag is right.
  const Case cases[] = {
      {"no HAL: REF by itself",
       {"GetDeviceCaps:HAL", "CreateDevice:HAL"},
       0xFFFFFFFF,
       {"HALデバイスの取得...", "HALデバイス情報の取得に失敗。REFでリトライ", "REFデバイスの取得に成功",
        "dwD3dDeviceModeをD3D_DEVICE_FLG_REFに設定します", x8, "dwD3dDeviceModeはD3D_DEVICE_FLG_REFです。",
        ref, ok},
       8, ""},
      {"automatic mode with a HAL",
       {},
       0xFFFFFFFF,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", "dwD3dDeviceModeをD3D_DEVICE_MODE_DEFAULTに設定します",
        x8, tl, ok},
       1, ""},
      {"mode 3 without T&L",
       {"CreateDevice:HAL:00000044"},
       3,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8, tl, failed, hal, ok},
       2, ""},
      {"mode 0xA: flag 2, then 8",
       {"CreateDevice:HAL"},
       0xA,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8, hal, failed, ref, ok},
       8, ""},
      {"mode 4: mixed",
       {},
       4,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8, mixed, ok},
       4, ""},
      {"mode 0 tries nothing",
       {},
       0,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8},
       0, "Direct3Dデバイスの生成に失敗しました。\r\ndwD3dDeviceMode=0x00000000"},
      {"mode 3, no device at all",
       {"CreateDevice:HAL"},
       3,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8, tl, failed, hal, failed},
       0, "Direct3Dデバイスの生成に失敗しました。\r\ndwD3dDeviceMode=0x00000003"},
      {"mode 8 alone, failing",
       {"CreateDevice:REF"},
       8,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8, "dwD3dDeviceModeはD3D_DEVICE_FLG_REFです。", ref,
        failed},
       0, "Direct3Dデバイスの生成に失敗しました。\r\ndwD3dDeviceMode=0x00000008"},
      {"a flag above 8 is refused",
       {},
       0x10,
       {"HALデバイスの取得...", "HALデバイスの取得に成功", x8},
       0, "CKivGraphicManager::D3dCreateDevice() 不明なデバイスフラグです。(dwD3dDeviceFlg=0x00000010)"},
      {"neither HAL nor REF caps",
       {"GetDeviceCaps:HAL", "GetDeviceCaps:REF"},
       0xFFFFFFFF,
       {"HALデバイスの取得...", "HALデバイス情報の取得に失敗。REFでリトライ"},
       0, "CKivGraphicManager::Init()  HAL/REFデバイス情報の取得に失敗。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults here are armed without a count and keep firing: in the row for mode 3 with no device,
    // one fault fails both HAL attempts. They must be cleared or they would leak into the next
    // row.
    kiv::automation::ClearFaults();
    for (const std::string& f : c.faults) SetFault(f, D3DERR_NOTAVAILABLE);
    LogCapture log;
    CKivGraphicManager gd;
    // A zero flag marks a row that must fail, so a successful row needs a nonzero flag and its
    // message goes unread.
    if (c.flag) {
      InitManager(gd, c.mode);
      EXPECT_EQ(gd.GetD3dDeviceFlg(), c.flag);
      EXPECT_NE(gd.GetD3dDevPtr(), nullptr);
    } else {
      auto r = Catch([&] { InitManager(gd, c.mode); });
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(gd.GetD3dDevPtr(), nullptr);
    }
    EXPECT_EQ(DeviceEntries(log.Entries()), c.entries);
  }
}

// Breaks one step of Init at a time. The rows also fix the order of the steps: failures before the
// device is created leave no device pointer, later ones leave it set until Release.
TEST_F(GfxTest, EveryFailingStepOfInitRaisesItsMessage) {
  struct Case {
    const char* fault;
    // The failing call's HRESULT is passed on as the code. Direct3DCreate8 returns a pointer
    // instead of an HRESULT, so its row expects 0.
    int code;
    const char* message;
    bool deviceHeld;  // what was made before the failure stays until the next Release
  };
  const Case cases[] = {
      {"Direct3DCreate8", 0, "CKivGraphicManager::Direct3DCreate()  Direct3DCreate8()に失敗。", false},
      {"GetAdapterDisplayMode", D3DERR_NOTAVAILABLE, "CKivGraphicManager::Init()  ディスプレイモードの取得に失敗。",
       false},
      {"SetVertexShader", D3DERR_NOTAVAILABLE, "CKivGraphicManager::Init()  SetVertexShader()に失敗", true},
      {"GetBackBuffer", D3DERR_NOTAVAILABLE, "CKivGraphicManager::GetBackBuffer()  GetBackBuffer()に失敗", true},
      {"BeginScene", D3DERR_NOTAVAILABLE, "CKivGraphicManager::Init()  シーンの開始に失敗。", true},
      {"D3DXCreateSprite", D3DERR_NOTAVAILABLE, "CKivGraphicManager::Init()  D3DXCreateSprite()に失敗", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    kiv::automation::ClearFaults();
    // The count of 1 makes only the first such call fail.
    SetFault(c.fault, D3DERR_NOTAVAILABLE, 1);
    CKivGraphicManager gd;
    auto r = Catch([&] { InitManager(gd); });
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(gd.GetD3dDevPtr() != nullptr, c.deviceHeld);
    // Release has to cope with a half-finished Init: in the first two rows there is no device to
    // free, in the others there is one.
    gd.Release();
    EXPECT_EQ(gd.GetD3dDevPtr(), nullptr);
  }
}

// UpdateScreen presents the finished frame and then begins the next scene. A lost device at
// Present is tolerated, but a failed BeginScene raises with its own HRESULT, because later drawing
// would have no open scene.
TEST_F(DeviceTest, UpdateScreenRaisesOnlyWhenTheNextSceneCannotBegin) {
  SetFault("Present", D3DERR_DEVICELOST, 1);
  EXPECT_NO_THROW(m_gd->UpdateScreen());
  SetFault("BeginScene", D3DERR_INVALIDCALL, 1);
  auto r = Catch([&] { m_gd->UpdateScreen(); });
  EXPECT_EQ(r.code, D3DERR_INVALIDCALL);
  EXPECT_EQ(r.message, "CKivGraphicManager::BeginScene()  シーンの開始に失敗。");
}

TEST_F(GfxTest, RaisingDeviceCreationLogsTheCallsInProgress) {
  LogCapture log;
  CKivGraphicManager gd;
  // Mode 0x10 is refused inside D3dCreateDevice, three calls deep, which gives the trace nested
  // calls to list.
  Catch([&] { InitManager(gd, 0x10); });
  auto entries = log.Entries();
  auto at = std::find_if(entries.begin(), entries.end(),
                         [](const std::string& e) { return e.find("StackTrace:") != std::string::npos; });
  // Must be fatal: the loop below starts at at + 1, which would run past the end if no trace had
  // been logged.
  ASSERT_NE(at, entries.end());
  std::vector<std::string> calls;
  // Strips the "->" that joins a call to the next, so "|CKivGraphicManager::Init()->" and the same
  // text without the arrow compare equal. The size check keeps size() - 2 from wrapping round on
  // entries shorter than two characters.
  for (auto e = at + 1; e != entries.end(); ++e)
    calls.push_back(e->size() > 2 && e->compare(e->size() - 2, 2, "->") == 0 ? e->substr(0, e->size() - 2) : *e);
  // Innermost first; the trace keeps the process's first traced call at its
  // bottom, so one more may follow.
  ASSERT_GE(calls.size(), 3u);
  // Tolerates the extra entry whether or not an earlier test in the same process has already left
  // a traced call behind.
  EXPECT_LE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
            (std::vector<std::string>{"|CKivGraphicManager::D3dCreateDevice()",
                                      "|CKivGraphicManager::InitEx()", "|CKivGraphicManager::Init()"}));
}

// Gives the desktop different colour depths and checks which ones Init accepts. The number in
// "Unknown(24)" is the value of the D3DFORMAT, not a bit depth; the 24-bit desktop has an entry of
// its own.
TEST_F(GfxTest, DesktopFormats) {
  struct Case {
    int bits;
    const char* entry;
    bool accepted;
  };
  const Case cases[] = {
      {32, "dispMode.Format = D3DFMT_X8R8G8B8(32bit)", true},
      {24, "dispMode.Format = D3DFMT_R8G8B8(24bit)", true},
      {16, "dispMode.Format = D3DFMT_R5G6B5(16bit)", true},
      {15, "dispMode.Format = Unknown(24)", true},  // X1R5G5B5 has no name of its own
      {8, "dispMode.Format = D3DFMT_R3G3B2(256)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    // Has to come before Init, which reads the desktop's display mode to choose the back buffer
    // format.
    kiv::automation::SetDesktopBitDepth(c.bits);
    LogCapture log;
    CKivGraphicManager gd;
    if (c.accepted) {
      InitManager(gd);
      EXPECT_NE(gd.GetD3dDevPtr(), nullptr);
    } else {
      auto r = Catch([&] { InitManager(gd); });
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.message, "画面の色を16bit以上にしてください。");
      // Refused before any device was tried.
      EXPECT_EQ(gd.GetD3dDevPtr(), nullptr);
    }
    // Checked for the refused depth too: the format is logged before it is judged, so the log
    // names what was turned down.
    auto entries = DeviceEntries(log.Entries());
    EXPECT_NE(std::find(entries.begin(), entries.end(), c.entry), entries.end());
  }
}

// Compares the complete log of one manager's life. The same four release entries appear three
// times: inside Init, which releases before it builds, at the explicit Release, and inside the
// destructor.
TEST_F(GfxTest, InitReleaseAndDestructorLogInOrder) {
  // 64 << 20 bytes is 67108864, or 65536 KB, the figure expected in the AvailableTextureMemory
  // entry.
  kiv::automation::SetVideoMemoryBudget(64u << 20);
  // Declared outside the block so that it outlives the manager; the entries can then be read after
  // the destructor has added its own.
  LogCapture log;
  {
    CKivGraphicManager gd;
    InitManager(gd);
    gd.Release();
  }
  const std::vector<std::string> release = {
      "+ CKivGraphicManager::Release()",
      "  自動開放処理を開始します。（リファレンス数：0）",
      "  自動開放処理を完了しました。",
      "- CKivGraphicManager::Release()",
  };
  // Nested calls are logged two spaces deeper, so the release entries need that prefix wherever
  // Init or the destructor makes the call.
  auto indented = [&](const std::string& by) {
    std::vector<std::string> out;
    for (const auto& e : release) out.push_back(by + e);
    return out;
  };
  std::vector<std::string> expected = {"CKivGraphicManager のインスタンスが生成されました。",
                                       "+ CKivGraphicManager::Init()"};
  for (auto& e : indented("  ")) expected.push_back(e);
  for (const char* e : {"  HALデバイスの取得...", "  HALデバイスの取得に成功",
                        "  + CKivD3dCapsDumper::DumpAdapterInfo()",
                        "  - CKivD3dCapsDumper::DumpAdapterInfo()",
                        "  dwD3dDeviceModeをD3D_DEVICE_MODE_DEFAULTに設定します",
                        "  dispMode.Format = D3DFMT_X8R8G8B8(32bit)", "  + CKivGraphicManager::InitEx()",
                        "    CKivGraphicManager::D3dCreateDevice()  T&L HALにて試行します。",
                        "    CKivGraphicManager::D3dCreateDevice()  成功。",
                        "    AvailableTextureMemory = 65536 KB", "  - CKivGraphicManager::InitEx()",
                        "- CKivGraphicManager::Init()"})
    expected.push_back(e);
  for (auto& e : release) expected.push_back(e);
  expected.push_back("+ CKivGraphicManager::デストラクタ");
  for (auto& e : indented("  ")) expected.push_back(e);
  expected.push_back("- CKivGraphicManager::デストラクタ");
  EXPECT_EQ(log.Entries(), expected);
}

namespace {

// Opens the Direct3D object the way Init does, so that InitEx can be called
// on its own with parameters of the test's making.
struct OwnParameters : CKivGraphicManager {
  using CKivGraphicManager::Direct3DCreate;
};

}  // namespace

TEST_F(GfxTest, InitExTakesTheCallersParametersAndMakesNoSprite) {
  // 128 << 20 bytes appears in the log as 131072 KB.
  kiv::automation::SetVideoMemoryBudget(128u << 20);
  LogCapture log;
  OwnParameters gd;
  // InitEx creates its device through this object. Init normally opens it first, so calling InitEx
  // directly leaves that step to the caller.
  gd.Direct3DCreate();
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 160;
  pp.BackBufferHeight = 120;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = m_hwnd;
  pp.Windowed = TRUE;
  // The focus window is passed as null on purpose; pp.hDeviceWindow should be used in its place,
  // as the creation parameters show below.
  gd.InitEx(&pp, D3D_DEVICE_FLG_HAL, D3DFMT_A8R8G8B8, 0, nullptr);
  // Compared with a full Init, there is no release, no capability dump and no choice of mode: the
  // entries start at InitEx itself, with a single attempt at the flag that was passed.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{
                               "CKivGraphicManager のインスタンスが生成されました。",
                               "+ CKivGraphicManager::InitEx()",
                               "  CKivGraphicManager::D3dCreateDevice()  HALにて試行します。",
                               "  CKivGraphicManager::D3dCreateDevice()  成功。",
                               "  AvailableTextureMemory = 131072 KB",
                               "- CKivGraphicManager::InitEx()",
                           }));
  EXPECT_EQ(gd.GetDispX(), 160);
  EXPECT_EQ(gd.GetDispY(), 120);
  EXPECT_EQ(gd.GetD3dDeviceFlg(), D3D_DEVICE_FLG_HAL);
  D3DDEVICE_CREATION_PARAMETERS cp{};
  ASSERT_EQ(gd.GetD3dDevice()->GetCreationParameters(&cp), D3D_OK);
  EXPECT_EQ(cp.hFocusWindow, m_hwnd);  // the parameters' window stood in for the null one
  EXPECT_EQ(gd.GetAlphaMode(), 1u);
  // Only Init makes the default manager and the sprite.
  EXPECT_EQ(g_defaultGd, nullptr);
  CKivImage image;
  // The manager is named explicitly because InitEx has set no default for the image to fall back
  // on. Create still works, as it needs only the device; Draw raises code 99 for lack of the
  // sprite.
  image.Init(&gd);
  image.Create(8, 8, 0);
  EXPECT_EQ(Catch([&] { image.Draw(); }).code, 99);
  // The scene InitEx began takes a clear and a presentation.
  gd.Clear(0xFF00FF00);
  gd.UpdateScreen();
  auto frame = kiv::automation::LastPresentedFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 160);
  // The back buffer is X8R8G8B8, whose top byte carries no meaning, so only the colour bits are
  // compared.
  EXPECT_EQ(frame->At(80, 60) & 0xFFFFFF, 0x00FF00u);
}

// Mode 0 makes Init fail without creating a device. The same object must then accept a normal
// Init, become the default manager and present a frame, so a failure may leave no state behind
// that blocks a retry.
TEST_F(GfxTest, ManagerWorksAfterAFailedInit) {
  CKivGraphicManager gd;
  Catch([&] { InitManager(gd, 0); });
  EXPECT_EQ(gd.GetD3dDevPtr(), nullptr);
  InitManager(gd);
  EXPECT_NE(gd.GetD3dDevPtr(), nullptr);
  EXPECT_EQ(GetDefaultGd(), &gd);
  gd.Clear(0xFF0000FF);
  gd.UpdateScreen();
  auto frame = kiv::automation::LastPresentedFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->At(1, 1) & 0xFFFFFF, 0x0000FFu);
}

// Follows g_defaultGd through its life: set by the first Init, withdrawn when a second manager is
// initialised, not restored when that one is destroyed, set again by a new Init, and null once the
// last manager is gone.
TEST_F(GfxTest, DefaultManagerOnlyWhileAlone) {
  {
    CKivGraphicManager first;
    InitManager(first);
    EXPECT_EQ(GetDefaultGd(), &first);
    {
      CKivGraphicManager second;
      InitManager(second);
      auto r = Catch([] { GetDefaultGd(); });
      EXPECT_EQ(r.message,
                "CKivGraphicManager のインスタンスが存在しないか複数存在するため省略する事は出来ません。");
    }
    // Still none: only an Init of a lone manager makes the default again.
    Catch([] { GetDefaultGd(); });
    // By now the second manager has been destroyed, so this Init runs with a single instance and
    // may set the default again.
    InitManager(first);
    EXPECT_EQ(GetDefaultGd(), &first);
  }
  Catch([] { GetDefaultGd(); });
  EXPECT_EQ(g_defaultGd, nullptr);
}

namespace {

// A Direct3D object with two adapters of known names; only what the dump
// reads is answered.
struct TwoAdapters : IDirect3D8 {
  // Records the flags of each identifier query, so that the test can check both how many adapters
  // were asked about and how.
  std::vector<DWORD> flagsAsked;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The object lives on the test's stack, so AddRef and Release count nothing and never delete it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
  UINT GetAdapterCount() override { return 2; }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* id) override {
    flagsAsked.push_back(flags);
    std::snprintf(id->Description, sizeof id->Description, "Test Adapter %u", adapter);
    std::snprintf(id->Driver, sizeof id->Driver, "test%u.drv", adapter);
    // The two halves are printed as decimal numbers, the high one signed and the low one unsigned.
    // Adapter 0 gives 0x00060014 = 393236 and 0x000A0BB8 = 658360; adapter 1 gives -2 and
    // 0xFFFFFFF0 = 4294967280, which would show a wrong sign in either half.
    id->DriverVersion.HighPart = adapter ? -2 : 0x00060014;
    id->DriverVersion.LowPart = adapter ? 0xFFFFFFF0u : 0x000A0BB8u;
    return D3D_OK;
  }
  UINT GetAdapterModeCount(UINT) override { return 0; }
  HRESULT EnumAdapterModes(UINT, UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE*) override { return E_NOTIMPL; }
  HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return E_NOTIMPL; }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE) override {
    return E_NOTIMPL;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return E_NOTIMPL;
  }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS8*) override { return E_NOTIMPL; }
  HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                       IDirect3DDevice8**) override {
    return E_NOTIMPL;
  }
};

}  // namespace

// Feeds the dumper a hand-filled capability structure and the two adapters above, then compares
// the file byte for byte, including the padding and spelling of its labels.
TEST_F(GfxTest, CapsFileLayout) {
  TwoAdapters d3d;
  // Zeroed first, so a capability not set below must be printed as false.
  D3DCAPS8 caps{};
  caps.DeviceType = D3DDEVTYPE_REF;
  caps.AdapterOrdinal = 0;
  caps.Caps = 0x00020000;
  // The bit 0x10000000 is D3DCAPS2_CANMANAGERESOURCE, which gives "Driver Manage Resource : true";
  // of the masks filled in here, only Caps2 has it.
  caps.Caps2 = 0x10020000;
  caps.Caps3 = 0x20;
  // A single bit, so exactly one of the DevCaps rows, "Execute SYSTEM MEMORY", may read true. A
  // row tied to the wrong bit would show up.
  caps.DevCaps = 0x10;
  caps.PresentationIntervals = 0x8000000F;
  caps.CursorCaps = 1;
  // Width, height and repeat all differ, so two fields swapped in the output cannot go unnoticed.
  caps.MaxTextureWidth = 4096;
  caps.MaxTextureHeight = 2048;
  caps.MaxTextureRepeat = 8192;
  caps.MaxTextureAspectRatio = 0;
  caps.TextureOpCaps = 0xABCDEF01;

  std::string expected =
      "==== AdapterInfo =================================\n\n"
      "Description :              Test Adapter 0\n"
      "Driver :                   test0.drv\n"
      "DriverVersion :            393236,658360\n\n"
      "Description :              Test Adapter 1\n"
      "Driver :                   test1.drv\n"
      "DriverVersion :            -2,4294967280\n\n";
  expected +=
      "\n\n==== Caps =========================================\n\n"
      "DeviceType :               2\n"
      "AdapterOrdinal :           0\n\n"
      "Caps :                     0x00020000\n"
      "Caps2 :                    0x10020000\n"
      "Caps3 :                    0x00000020\n\n"
      "        Driver Manage Resource :   true\n"
      "           CanBLTSYSTONONLOCAL :   false\n"
      "            CanRENDERAFTERFLIP :   false\n"
      "      DrawPrimitive HAL Export :   false\n"
      "         Execute SYSTEM MEMORY :   true\n"
      "          EXECUTE VIDEO MEMORY :   false\n"
      "              HW RASTERIZATION :   false\n"
      "        HW TRANSFORM AND LIGHT :   false\n"
      "                      NPATCHES :   false\n"
      "                   PURE DEVICE :   false\n"
      "              QUINTICRTPATCHES :   false\n"
      "                     RTPATCHES :   false\n"
      "             RTPATCHHANDLEZERO :   false\n"
      "       SEPARATETEXTUREMEMORIES :   false\n"
      "     TEXTURE NON LOCAL VID MEM :   false\n"
      "         TEXTURE SYSTEM MEMORY :   false\n"
      "          TEXTURE VIDEO MEMORY :   false\n"
      "       TL VERTEX SYSTE MMEMORY :   false\n"
      "        TL VERTEX VIDEO MEMORY :   false\n"
      "\n"
      "PresentationIntervals :    0x8000000f\n"
      "CursorCaps :               0x00000001\n"
      "DevCaps :                  0x00000010\n\n"
      "MaxTextureWidth :          4096\n"
      "MaxTextureHeight :         2048\n"
      "MaxTextureRepeat :         8192\n"
      "MaxTextureAspectRatio :    0\n\n"
      "TextureOpCaps :            0xabcdef01\n\n";

  kivtest::TempDir dir;
  // The dumper writes under a fixed name in the current directory, so the test moves into its own
  // folder first. Being declared after dir, cwd is destroyed before it.
  kivtest::ScopedCwd cwd(dir.path());
  LogCapture log;
  CKivD3dCapsDumper().DumpCapsAll(&d3d, &caps);
  EXPECT_EQ(kivtest::ReadFile(dir.path() / "KivDXGlphCaps.log"), expected);
  // One query for each adapter. The flag spares the WHQL signature check, which can be slow.
  EXPECT_EQ(d3d.flagsAsked, (std::vector<DWORD>{D3DENUM_NO_WHQL_LEVEL, D3DENUM_NO_WHQL_LEVEL}));
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{"+ CKivD3dCapsDumper::DumpAdapterInfo()",
                                                     "- CKivD3dCapsDumper::DumpAdapterInfo()"}));
}

// Plants text in the file before and between runs of Init and expects it to be gone afterwards,
// which holds only if the file is truncated on opening and not appended to.
TEST_F(GfxTest, CapsFileReplacedAtEveryInit) {
  kivtest::TempDir dir;
  kivtest::ScopedCwd cwd(dir.path());
  auto file = dir.path() / "KivDXGlphCaps.log";
  {
    std::ofstream old(file);
    old << "an older run\n";
  }
  CKivGraphicManager gd;
  InitManager(gd);
  std::string first = kivtest::ReadFile(file);
  EXPECT_EQ(first.rfind("==== AdapterInfo ====", 0), 0u) << first;
  EXPECT_EQ(first.find("an older run"), std::string::npos);
  {
    std::ofstream more(file, std::ios::app);
    more << "written in between\n";
  }
  InitManager(gd);
  // Equality with the first dump shows both that the added line is gone and that repeating Init on
  // the same device gives the same text.
  EXPECT_EQ(kivtest::ReadFile(file), first);
  // The caps of the device type Init settled on: REF when there is no HAL.
  EXPECT_NE(first.find("DeviceType :               1\n"), std::string::npos);
  // With a count of 1 only the next HAL capability query fails; Init then falls back to REF, whose
  // device type is printed as 2.
  SetFault("GetDeviceCaps:HAL", D3DERR_NOTAVAILABLE, 1);
  InitManager(gd);
  std::string second = kivtest::ReadFile(file);
  EXPECT_NE(second.find("DeviceType :               2\n"), std::string::npos);
  EXPECT_EQ(second.find("DeviceType :               1\n"), std::string::npos);
  EXPECT_EQ(second.find("written in between"), std::string::npos);
}

// Asks for one flag at a time and reads back from the device what it was created with. The
// behaviour values are the D3DCREATE_ bits: 0x40 hardware, 0x20 software and 0x80 mixed vertex
// processing, each combined with 0x4, multithreaded.
TEST_F(GfxTest, DeviceTypeAndBehaviourOfEachFlag) {
  struct Case {
    DWORD mode;
    D3DDEVTYPE type;
    DWORD behaviour;
  };
  const Case cases[] = {
      {D3D_DEVICE_FLG_TLHAL, D3DDEVTYPE_HAL, 0x40 | 0x4},
      {D3D_DEVICE_FLG_HAL, D3DDEVTYPE_HAL, 0x20 | 0x4},
      {D3D_DEVICE_FLG_MIXED, D3DDEVTYPE_HAL, 0x80 | 0x4},
      {D3D_DEVICE_FLG_REF, D3DDEVTYPE_REF, 0x20 | 0x4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CKivGraphicManager gd;
    InitManager(gd, c.mode);
    EXPECT_EQ(gd.GetD3dDeviceFlg(), c.mode);
    D3DDEVICE_CREATION_PARAMETERS p{};
    ASSERT_EQ(gd.GetD3dDevice()->GetCreationParameters(&p), D3D_OK);
    EXPECT_EQ(p.DeviceType, c.type);
    EXPECT_EQ(p.BehaviorFlags, c.behaviour);
    EXPECT_EQ(p.hFocusWindow, m_hwnd);
    EXPECT_EQ(gd.GetDispX(), gfxtest::kWidth);
    EXPECT_EQ(gd.GetHeight(), gfxtest::kHeight);
    // GetFormat and the back buffer's format are separate values: A8R8G8B8 here, against the
    // X8R8G8B8 that matches the desktop.
    EXPECT_EQ(gd.GetFormat(), D3DFMT_A8R8G8B8);
    EXPECT_EQ(gd.GetBackBufferDesc().Width, UINT(gfxtest::kWidth));
    EXPECT_EQ(gd.GetBackBufferDesc().Format, D3DFMT_X8R8G8B8);
  }
}

// Init must compare bFullscreen with 1 and not test it for truth: 2 and -1 still give a window.
TEST_F(GfxTest, OnlyTheValueOneMeansFullScreen) {
  for (int bFullscreen : {0, 2, -1, 1}) {
    SCOPED_TRACE(bFullscreen);
    CKivGraphicManager gd;
    gd.Init(m_hwnd, 200, 100, bFullscreen, D3DFMT_A8R8G8B8, 0xFFFFFFFF, 0);
    // A full-screen device shows its back buffer's size as the display mode;
    // a windowed one the desktop's.
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(gd.GetD3dDevice()->GetDisplayMode(&mode), D3D_OK);
    if (bFullscreen == 1) {
      EXPECT_EQ(mode.Width, 200u);
      EXPECT_EQ(mode.Height, 100u);
    } else {
      // Relies on the desktop not being 200 pixels wide.
      EXPECT_NE(mode.Width, 200u);
    }
  }
}

// An unwritable capability file is fatal to Init. The dump comes before InitEx, so no device
// exists when the exception is raised, and the log shows the dump entered but neither left nor
// followed by InitEx.
TEST_F(GfxTest, CapsFileThatCannotBeOpenedEndsInit) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
  };
  const Case cases[] = {
      // Refused to everyone but the superuser, who skips this row.
      {"a folder without write permission",
       [](const fs::path& d) { fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec); }},
      // A folder of that name cannot be opened as a file, whoever runs the test.
      {"a folder in the file's place", [](const fs::path& d) { fs::create_directory(d / "KivDXGlphCaps.log"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kivtest::TempDir dir;
    c.prepare(dir.path());
    // Tries to create a file instead of reading the permission bits, since those do not bind the
    // superuser.
    bool writable = bool(std::ofstream(dir.path() / "probe"));
    fs::remove(dir.path() / "probe");
    // The second row's folder is writable as well, yet that row must run; the directory standing
    // in the file's place tells the two apart.
    if (writable && !fs::is_directory(dir.path() / "KivDXGlphCaps.log")) {
      // Gives write permission back before leaving the row, because the contents of a read-only
      // folder cannot be deleted.
      fs::permissions(dir.path(), fs::perms::owner_all);
      std::printf("[   NOTE   ] %s: still writable here (superuser), row skipped\n", c.name);
      continue;
    }
    LogCapture log;
    {
      kivtest::ScopedCwd cwd(dir.path());
      CKivGraphicManager gd;
      auto r = Catch([&] { InitManager(gd); });
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.message, "CKivD3dCapsDumper::DumpCapsAll()  ログファイルのオープンに失敗。");
      EXPECT_EQ(gd.GetD3dDevPtr(), nullptr);
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
    auto entries = log.Entries();
    auto has = [&](const std::string& text) {
      for (const auto& e : entries)
        if (e.find(text) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(has("+ CKivD3dCapsDumper::DumpAdapterInfo()"));
    // The entry that closes a call is missing because the exception left the dump before its end.
    EXPECT_FALSE(has("- CKivD3dCapsDumper::DumpAdapterInfo()"));
    EXPECT_FALSE(has("InitEx"));
  }
}

namespace {

struct Rgb {
  int r, g, b;
};
// Drops the alpha byte: 0x80C06010 becomes 192, 96, 16.
Rgb Split(DWORD c) { return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }

// Within one step per channel: the device may round where this sum truncates.
::testing::AssertionResult Near(DWORD actual, Rgb expected) {
  Rgb a = Split(actual);
  if (std::abs(a.r - expected.r) <= 1 && std::abs(a.g - expected.g) <= 1 &&
      std::abs(a.b - expected.b) <= 1)
    return ::testing::AssertionSuccess();
  char buf[96];
  std::snprintf(buf, sizeof buf, "got %06X, expected about %02X%02X%02X", unsigned(actual & 0xFFFFFF),
                expected.r, expected.g, expected.b);
  return ::testing::AssertionFailure() << buf;
}

}  // namespace

// Draws one half-transparent image over a plain background under each option and compares the
// result with blend formulas worked out on the CPU.
TEST_F(DeviceTest, AlphaOptionsByTheirPixels) {
  const DWORD background = 0xFF204080;
  const DWORD source = 0x80C06010;  // half-transparent orange
  const Rgb b = Split(background), s = Split(source);
  const int a = int(source >> 24);
  // Source weighted by its alpha, background by the rest. For red, (192 * 128 + 32 * 127) / 255 =
  // 112 after truncation; green gives 80 and blue 71.
  auto lerp = [&](int sc, int bc) { return (sc * a + bc * (255 - a)) / 255; };
  // Adds the full source and ignores its alpha: red is 192 + 32 = 224. The colours were chosen so
  // that no channel reaches the limit of 255.
  auto add = [](int sc, int bc) { return std::min(255, sc + bc); };
  // The source is scaled by its own inverse and the background plays no part. Blue is 16 * 239 /
  // 255 = 14.996, truncated to 14 where a device may round to 15, which is why Near allows one
  // step.
  auto inv = [](int sc, int) { return sc * (255 - sc) / 255; };
  const Rgb opaque = s;
  const Rgb translucent = {lerp(s.r, b.r), lerp(s.g, b.g), lerp(s.b, b.b)};
  const Rgb added = {add(s.r, b.r), add(s.g, b.g), add(s.b, b.b)};
  const Rgb inverted = {inv(s.r, b.r), inv(s.g, b.g), inv(s.b, b.b)};
  struct Case {
    std::vector<DWORD> options;  // set in this order
    Rgb expected;
  };
  const Case cases[] = {
      {{0}, opaque},
      {{1}, translucent},
      {{2}, added},
      {{3}, inverted},
      {{4}, inverted},
      // The alpha test keeps the blend factors of the option before it.
      {{1, 9}, translucent},
      {{2, 9}, added},
  };
  CKivImage image;
  gfxtest::FillImage(image, 16, 16, [&](int, int) { return source; });
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    // Starts each row from the same blend states, since option 9 keeps earlier factors and would
    // otherwise depend on the row before.
    m_gd->SetAlphaMode(1);
    m_gd->Clear(background);
    for (DWORD o : c.options) m_gd->SetAlphaMode(o);
    EXPECT_EQ(m_gd->GetAlphaMode(), c.options.back());
    image.Draw(40, 30, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
    auto frame = Present();
    // The image covers x from 40 to 55 and y from 30 to 45, so (45, 35) lies inside it and (39,
    // 35) is one pixel beyond its left edge, where the background must be untouched.
    EXPECT_TRUE(Near(frame.At(45, 35), c.expected));
    EXPECT_TRUE(Near(frame.At(39, 35), b));
  }
}

TEST_F(DeviceTest, UnknownAlphaOptionIsRefusedAndOptionsThreeAndFourSetTheSameStates) {
  // A known option to start from, so the loop can see that a refused call leaves the current one
  // in place.
  m_gd->SetAlphaMode(2);
  for (DWORD option : {5u, 6u, 10u, 0xFFFFFFFFu}) {
    auto r = Catch([&] { m_gd->SetAlphaMode(option); });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, "CKivGraphicManager::SetAlphaMode()  アルファオプション " +
                             std::to_string(option) + " は不明なオプションです。");
    EXPECT_EQ(m_gd->GetAlphaMode(), 2u);
  }
  // Traces only the device calls made by one SetAlphaMode: the trace is emptied first and switched
  // off straight after.
  auto statesOf = [&](DWORD option) {
    kiv::automation::ClearD3dTrace();
    kiv::automation::EnableD3dTrace(true);
    m_gd->SetAlphaMode(option);
    kiv::automation::EnableD3dTrace(false);
    std::vector<std::string> texts;
    for (const auto& e : kiv::automation::D3dTrace()) texts.push_back(e.text);
    return texts;
  };
  auto three = statesOf(3);
  EXPECT_EQ(three.size(), 6u);
  // Option 4 follows option 3 directly and must still issue all six calls, so SetAlphaMode may not
  // skip states that already hold the wanted value.
  EXPECT_EQ(statesOf(4), three);
  EXPECT_EQ(statesOf(0).size(), 1u);
  EXPECT_EQ(statesOf(9).size(), 3u);
}

TEST_F(DeviceTest, PaintClearsWholeTargetOrOneRectangleWithExclusiveEdges) {
  m_gd->Clear(0xFF000080);
  // The four numbers are corners, not a corner and a size: 10 to 20 each way gives 100 pixels,
  // where a width and height of 20 would give 400.
  m_gd->Paint(10, 10, 20, 20, 0xFFFF0000);
  RECT r = {30, 5, 32, 6};
  m_gd->Paint(&r, 0xFF00FF00);
  auto frame = Present();
  EXPECT_EQ(gfxtest::CountColour(frame, 0xFFFF0000, 0, 0, gfxtest::kWidth, gfxtest::kHeight), 100);
  // The same count as for the whole frame, so no red pixel lies outside the rectangle.
  EXPECT_EQ(gfxtest::CountColour(frame, 0xFFFF0000, 10, 10, 20, 20), 100);
  // From 30 to 32 across and 5 to 6 down leaves two pixels, as right and bottom are excluded.
  EXPECT_EQ(gfxtest::CountColour(frame, 0xFF00FF00, 0, 0, gfxtest::kWidth, gfxtest::kHeight), 2);
  EXPECT_EQ(frame.At(20, 20) & 0xFFFFFF, 0x000080u);
  EXPECT_EQ(frame.At(0, 0) & 0xFFFFFF, 0x000080u);
}
