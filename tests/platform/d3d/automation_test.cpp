// The device's seams for tests and game authors: captured frames, from the
// automation calls and from the environment, and the call trace.
#include "d3d_fixture.h"

#include "kiv_test.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace d3dtest;
namespace fs = std::filesystem;

namespace {

using Automation = DeviceTest;

// Pads to six digits, so 12 gives frame_000012.png, and longer numbers widen the name. Even the 20
// digits of the largest uint64_t make 31 characters with the terminator, which fits. The cast
// matches %llu where uint64_t is another type.
std::string FrameFile(uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(number));
  return name;
}

TEST_F(Automation, CaptureWritesEveryNthFrameAsItWasPresented) {
  kivtest::TempDir tmp;
  const fs::path dir = tmp.path() / "frames";  // made when the first frame is written
  kiv::automation::SetCaptureDir(dir.string(), 2);
  std::vector<kiv::automation::PresentedFrame> shown;
  for (int i = 0; i < 4; ++i) {
    // Place and colour change with each frame, so a file holding a neighbouring frame's picture
    // fails the comparison: i = 2 paints x from 8 to 12 in 0xFF00FF02.
    D3DRECT r{4 * i, 0, 4 * i + 4, 4};
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFF00FF00 + uint32_t(i), 1.0f, 0), D3D_OK);
    shown.push_back(PresentFrame());
  }
  // An empty directory turns capture off. The files are read right below with no FinishCapture, so
  // the test relies on this call leaving the due frames written.
  kiv::automation::SetCaptureDir("");
  for (const auto& f : shown) {
    fs::path file = dir / FrameFile(f.number);
    SCOPED_TRACE(file.filename().string());
    // Four consecutive numbers hold two even and two odd ones wherever the count starts, so both
    // branches run.
    if (f.number % 2 != 0) {
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    kiv::automation::PresentedFrame read;
    ASSERT_TRUE(LoadPicture(file.string(), &read));
    EXPECT_EQ(read.width, f.width);
    EXPECT_EQ(read.height, f.height);
    EXPECT_EQ(read.argb, f.argb);
  }
  // Capture is off again: the next frame writes nothing.
  auto after = PresentFrame();
  EXPECT_FALSE(fs::exists(dir / FrameFile(after.number)));
}

TEST_F(Automation, CaptureThatCannotWriteSaysSoOnceAndPresentsOn) {
  kivtest::TempDir tmp;
  // A plain file stands where the capture needs a parent directory. Creating a folder below it
  // fails for every user, while permission bits would not stop root.
  const fs::path blocker = tmp.path() / "file";
  std::FILE* f = std::fopen(blocker.string().c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  kiv::automation::SetCaptureDir((blocker / "frames").string());
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
  }
  // Has to run before the stderr capture ends, or the message could come too late to be seen.
  kiv::automation::FinishCapture();  // the writers say it
  std::string err = testing::internal::GetCapturedStderr();
  kiv::automation::SetCaptureDir("");
  size_t first = err.find("cannot be captured");
  EXPECT_NE(first, std::string::npos) << err;
  // Three frames met the same obstacle, yet the search from just past the first message must find
  // no second one.
  EXPECT_EQ(err.find("cannot be captured", first + 1), std::string::npos) << err;
}

// The environment is read at the first frame a process presents, so this
// runs in a process of its own.
TEST_F(Automation, CaptureFromTheEnvironment) {
  // This style runs the test binary again for the child instead of only forking, so no frame has
  // been presented there and the variables set in the block are still read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  kivtest::TempDir tmp;
  const std::string dir = tmp.path().string();
  // Frames 1 to 6 with an interval of 3 must leave files for 3 and 6 and for no other. That the
  // last number is 6 proves the count began at 1 in the new process.
  EXPECT_EXIT(
      {
        setenv("KIV_CAPTURE_DIR", dir.c_str(), 1);
        setenv("KIV_CAPTURE_EVERY", "3", 1);
        std::vector<uint64_t> numbers;
        for (int i = 0; i < 6; ++i) numbers.push_back(PresentFrame().number);
        kiv::automation::FinishCapture();
        int wrong = 0;
        for (uint64_t n : numbers)
          wrong += fs::exists(fs::path(dir) / FrameFile(n)) != (n % 3 == 0);
        fs::remove_all(dir);  // exit leaves no destructor to do it
        std::exit(wrong == 0 && numbers.back() == 6 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Automation, TheTraceListsStatesTexturesAndDrawsInOrder) {
  IDirect3DTexture8* t = MakeTexture(1, 1, {0xFFFFFFFF});
  // Drops whatever was traced earlier, so that the indices below start at this test's first call.
  kiv::automation::ClearD3dTrace();
  kiv::automation::EnableD3dTrace(true);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  ASSERT_EQ(dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
  const auto quad = Quad(0, 0, 2, 2, 0xFF123456);
  Draw(D3DPT_TRIANGLEFAN, quad);
  // From a stream: the vertices from the start vertex on, as stored.
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof(Vtx) * 5, 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  owned.push_back(vb);
  BYTE* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
  // The quad goes into slots 1 to 4 of five, and the draw starts at vertex 1. A trace that ignored
  // the start vertex would copy slot 0 and miss the last corner.
  std::memcpy(p + sizeof(Vtx), quad.data(), sizeof(Vtx) * 4);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, sizeof(Vtx)), D3D_OK);
  ASSERT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLEFAN, 1, 2), D3D_OK);
  kiv::automation::EnableD3dTrace(false);
  ASSERT_EQ(dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);  // not traced
  auto trace = kiv::automation::D3dTrace();
  kiv::automation::ClearD3dTrace();
  using E = kiv::automation::D3dTraceEntry;
  // Two states, one texture and two draws; creating, locking and binding the vertex buffer add no
  // entries.
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[0].kind, E::RenderState);
  EXPECT_EQ(trace[0].state, DWORD(D3DRS_ALPHABLENDENABLE));
  EXPECT_EQ(trace[0].value, DWORD(TRUE));
  // The text shows the enum values as numbers: 27 is D3DRS_ALPHABLENDENABLE, and further down 6 is
  // D3DPT_TRIANGLEFAN, followed by the primitive count.
  EXPECT_EQ(trace[0].text, "SetRenderState(27, 1)");
  EXPECT_EQ(trace[1].kind, E::StageState);
  EXPECT_EQ(trace[1].text, "SetTextureStageState(0, 1, 4)");
  EXPECT_EQ(trace[2].kind, E::Texture);
  EXPECT_EQ(trace[2].texture, t);
  EXPECT_EQ(trace[3].kind, E::Draw);
  EXPECT_EQ(trace[3].text, "DrawPrimitiveUP(6, 2)");
  const auto* bytes = reinterpret_cast<const uint8_t*>(quad.data());
  // A fan of n triangles uses n + 2 vertices, here 2 + 2 = 4.
  const std::vector<uint8_t> quadBytes(bytes, bytes + sizeof(Vtx) * 4);
  EXPECT_EQ(trace[3].stride, sizeof(Vtx));
  EXPECT_EQ(trace[3].vertices, quadBytes);
  // The start vertex is not part of the text; only the copied vertices show that it was honoured.
  EXPECT_EQ(trace[4].text, "DrawPrimitive(6, 2)");
  EXPECT_EQ(trace[4].stride, sizeof(Vtx));
  EXPECT_EQ(trace[4].vertices, quadBytes);
}

TEST_F(Automation, FaultsOnResourceCallsAnswerOnceThenTheCallWorks) {
  IDirect3DTexture8* t = MakeTexture(4, 4, std::vector<uint32_t>(16, 0xFF000000));
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(112, 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
  owned.push_back(vb);
  struct Case {
    const char* fault;
    HRESULT result;
    std::function<HRESULT()> call;
  } cases[] = {
      {"CreateTexture", E_OUTOFMEMORY,
       [&] {
         // Starts out non-null, so a null afterwards must have been written by CreateTexture
         // itself.
         IDirect3DTexture8* made = reinterpret_cast<IDirect3DTexture8*>(1);
         HRESULT hr = dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made);
         EXPECT_EQ(made == nullptr, FAILED(hr)) << "a failed creation gives no texture";
         if (made) made->Release();
         return hr;
       }},
      {"LockRect", D3DERR_INVALIDCALL,
       [&] {
         D3DLOCKED_RECT lr;
         HRESULT hr = t->LockRect(0, &lr, nullptr, 0);
         // Each call undoes what it did on success, so that nothing stays locked for the calls
         // that follow.
         if (SUCCEEDED(hr)) t->UnlockRect(0);
         return hr;
       }},
      {"VertexBuffer:Lock", D3DERR_INVALIDCALL,
       [&] {
         BYTE* p = nullptr;
         HRESULT hr = vb->Lock(0, 0, &p, 0);
         if (SUCCEEDED(hr)) vb->Unlock();
         return hr;
       }},
      {"Present", D3DERR_DEVICELOST,
       [&] {
         dev->EndScene();
         HRESULT hr = dev->Present(nullptr, nullptr, nullptr, nullptr);
         // Runs after a failed Present too: the next call begins with EndScene and needs an open
         // scene.
         dev->BeginScene();
         return hr;
       }},
  };
  for (const Case& c : cases) {
    // A count of 1 is spent by the first call, so the second one reaches the real method and shows
    // that the injected failure left the device and its resources usable.
    kiv::automation::SetFault(c.fault, c.result, 1);
    EXPECT_EQ(c.call(), c.result) << c.fault;
    EXPECT_EQ(c.call(), D3D_OK) << c.fault << " after its one fault";
  }
}

TEST(AutomationPng, AnEmptyFrameIsNotWritten) {
  kivtest::TempDir tmp;
  kiv::automation::PresentedFrame empty;
  // The refusal has to show in the return value and on disk: no empty file may stay behind under
  // that name.
  EXPECT_FALSE(kiv::automation::SavePng(empty, (tmp.path() / "x.png").string()));
  EXPECT_FALSE(fs::exists(tmp.path() / "x.png"));
}

}  // namespace
