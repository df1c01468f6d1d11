/*
 * Exercises the device-free side of the graphic manager: the auto-release registry, the instance
 * count, the log text, and the errors raised when there is no device, no default manager or no
 * initialised accessor. Objects register with a manager, its Release calls theirs, and they call
 * back to unregister while that pass is still running. The tests observe this through a shared
 * order vector, captured log entries, and the code and message that Catch returns. Managers live
 * in narrow scopes because the instance count and the default manager are process-wide state.
 */
#include "gfx_fixture.h"

#include "graphic_manager_state.h"

#include <algorithm>

using gfxtest::Catch;
using gfxtest::LogCapture;

namespace {

// Registers itself and records the order in which it is released.
struct Registered : CRokReleaseBase {
  CKivGraphicManager* gd = nullptr;
  std::vector<const Registered*>* order = nullptr;
  // False models an object that stays in the registry after its own release.
  bool unregisters = true;
  void Release() override {
    // Recorded before unregistering, so a second release of the same object would show up as a
    // duplicate entry.
    order->push_back(this);
    // This changes the manager's registry from inside the manager's own Release, so that loop must
    // tolerate entries vanishing under it.
    if (unregisters) gd->RmRefOfAutoRelease(this);
  }
};

// Keeps the entries containing the given part, in log order, so tests can index the start lines
// without depending on what is logged between them.
std::vector<std::string> Matching(const std::vector<std::string>& entries,
                                  const std::string& part) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (e.find(part) != std::string::npos) out.push_back(e);
  return out;
}

}  // namespace

TEST(AutoRelease, AscendingAddressOrderExactlyOnceAlsoWhenReleasedTwice) {
  struct Case {
    std::vector<int> registerOrder;  // indexes into one array: ascending addresses
    std::vector<bool> unregisters;
  };
  const Case cases[] = {
      {{2, 0, 1}, {true, true, true}},
      {{1, 2, 0}, {true, true, true}},
      // One forgets to unregister: still released once, and the loop ends.
      {{0, 2, 1}, {true, false, true}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    std::vector<const Registered*> order;
    {
      // Declared before the objects, so it is destroyed after them: an entry still registered at
      // that point would refer to a dead object.
      CKivGraphicManager gd;
      Registered objects[3];
      for (int i = 0; i < 3; ++i) {
        objects[i].gd = &gd;
        objects[i].order = &order;
        objects[i].unregisters = c.unregisters[i];
      }
      // With {2, 0, 1} the highest address is registered first, yet the expected release order is
      // still 0, 1, 2.
      for (int i : c.registerOrder) gd.AddRefOfAutoRelease(&objects[i]);
      gd.Release();
      // The second pass must add nothing to the order, even in the case where objects[1] never
      // unregistered itself.
      gd.Release();
      EXPECT_EQ(order, (std::vector<const Registered*>{&objects[0], &objects[1], &objects[2]}));
      // Emptied here so that anything found after the scope can only come from the destructor.
      order.clear();
    }
    // The destructor's Release finds nothing left either.
    EXPECT_TRUE(order.empty());
    auto starts = Matching(log.Entries(), "自動開放処理を開始します。");
    // Two explicit calls plus the destructor's give three passes; stopping here on a mismatch
    // protects the indexing below.
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0], "  自動開放処理を開始します。（リファレンス数：3）");
    EXPECT_EQ(starts[1], "  自動開放処理を開始します。（リファレンス数：0）");
    // Indented two spaces deeper than the others because this pass is logged inside the
    // destructor's own entry.
    EXPECT_EQ(starts[2], "    自動開放処理を開始します。（リファレンス数：0）");
  }
}

TEST(AutoRelease, RegisteringTwiceRaisesAndKeepsOneEntry) {
  LogCapture log;
  std::vector<const Registered*> order;
  CKivGraphicManager gd;
  Registered object;
  object.gd = &gd;
  object.order = &order;
  gd.AddRefOfAutoRelease(&object);
  auto r = Catch([&] { gd.AddRefOfAutoRelease(&object); });
  EXPECT_EQ(r.code, 0);
  char expected[128];
  // The message contains the object's address, so the expected text has to be built at run time.
  std::snprintf(expected, sizeof expected, "既にリファレンス 0x%08lx は存在します。",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&object)));
  EXPECT_EQ(r.message, expected);
  // Its gd and order stay null, so releasing it by mistake would dereference a null pointer.
  Registered stranger;
  gd.RmRefOfAutoRelease(&stranger);  // unknown: nothing happens
  gd.Release();
  EXPECT_EQ(order, std::vector<const Registered*>{&object});
  // The count is 1 after two attempts to add, which shows that the rejected one left no second
  // entry.
  EXPECT_EQ(Matching(log.Entries(), "リファレンス数")[0],
            "  自動開放処理を開始します。（リファレンス数：1）");
}

TEST(AutoRelease, UnregisteredObjectIsNotReleased) {
  std::vector<const Registered*> order;
  CKivGraphicManager gd;
  Registered a, b;
  for (Registered* r : {&a, &b}) r->gd = &gd, r->order = &order;
  gd.AddRefOfAutoRelease(&a);
  gd.AddRefOfAutoRelease(&b);
  gd.RmRefOfAutoRelease(&a);
  gd.Release();
  EXPECT_EQ(order, std::vector<const Registered*>{&b});
}

TEST(GraphicManager, ConstructionReleaseAndDestructionLog) {
  LogCapture log;
  // Compared relative to this value, so managers alive elsewhere would not upset the count.
  int before = g_nGraphicManagerCount;
  {
    CKivGraphicManager gd;
    EXPECT_EQ(g_nGraphicManagerCount, before + 1);
    EXPECT_EQ(gd.GetAlphaMode(), 1u);
    EXPECT_EQ(gd.GetD3dDevPtr(), nullptr);
    EXPECT_EQ(gd.GetD3dDeviceFlg(), 0u);
  }
  EXPECT_EQ(g_nGraphicManagerCount, before);
  // The whole log is compared, so the getters called above must not write entries of their own.
  // Indentation shows the nesting: Release runs inside the destructor.
  EXPECT_EQ(log.Entries(), (std::vector<std::string>{
                               "CKivGraphicManager のインスタンスが生成されました。",
                               "+ CKivGraphicManager::デストラクタ",
                               "  + CKivGraphicManager::Release()",
                               "    自動開放処理を開始します。（リファレンス数：0）",
                               "    自動開放処理を完了しました。",
                               "  - CKivGraphicManager::Release()",
                               "- CKivGraphicManager::デストラクタ",
                           }));
}

TEST(GraphicManager, WithoutDeviceEveryDeviceCallRaisesItsMessage) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing and get their
    // manager as an argument.
    void (*call)(CKivGraphicManager&);
    int code;
    const char* message;
  };
  const Case cases[] = {
      {[](CKivGraphicManager& g) { g.Clear(0); }, 0, "CKivGraphicManager::Paint()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) { g.Paint(1, 2, 3, 4, 0); }, 0,
       "CKivGraphicManager::Paint()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) { g.SetAlphaMode(0); }, 0,
       "CKivGraphicManager::SetAlphaMode()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) { g.UpdateScreen(); }, 0,
       "CKivGraphicManager::UpdateScreen()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) { g.InitSprite(); }, 0,
       "CKivGraphicManager::InitSprite()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) { g.GetBackBuffer(); }, 0,
       "CKivGraphicManager::GetBackBuffer()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) { g.SetRenderBackBuffer(); }, 0,
       "CKivGraphicManager::GetBackBuffer()  m_pD3dDevがNULL"},
      {[](CKivGraphicManager& g) {
         CKivImage image;
         g.SpriteDraw(&image, 0, 0, nullptr, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
       },
       99,
       "CKivGraphicManage::SpriteDraw()  スプライトが無効になっているか、スプライトの初期化に失敗しました。"},
  };
  for (const Case& c : cases) {
    // A fresh manager per case keeps the effects of one failed call from reaching the next.
    CKivGraphicManager gd;
    auto r = Catch([&] { c.call(gd); });
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_EQ(r.message, c.message);
  }
  // Without a device nothing else changed either.
  CKivGraphicManager gd;
  // These two are expected to return quietly without a device; an exception here would fail the
  // test.
  gd.SpriteBegin();
  gd.SpriteEnd();
  EXPECT_EQ(gd.GetAlphaMode(), 1u);
}

TEST(GraphicManager, NoDefaultManagerRaisesForEveryDrawingObject) {
  // A precondition: with a default manager present, the calls below would take another path and
  // prove nothing.
  ASSERT_EQ(g_defaultGd, nullptr);
  const std::string message =
      "CKivGraphicManager のインスタンスが存在しないか複数存在するため省略する事は出来ません。";
  std::vector<std::function<void()>> calls = {
      [] { GetDefaultGd(); },
      [] { CKivImage().Draw(); },
      [] { CKivImage().Create(16, 16, 0); },
      [] { CKivDrawLine().Draw(0, 0, 1, 1, 0xFFFFFFFF, 1); },
      [] { CKivDrawLine().Draw2(0, 0, 1, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1); },
      [] { CKivBitmapData data; CKivImage image; data.Init(&image, nullptr); },
  };
  for (auto& call : calls) {
    auto r = Catch(call);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, message);
  }
}

TEST(BitmapData, PlainAccessorRaisesUntilInitialised) {
  const std::string message =
      "CKivBitmapData: 引数なしコンストラクタ呼び出しの場合は Init() メソッドを呼んでください。";
  // One accessor serves all the calls, so a failed call must also leave it uninitialised for the
  // next.
  CKivBitmapData data;
  EXPECT_EQ(data.GetWidth(), -1);
  EXPECT_EQ(data.GetHeight(), -1);
  // An arbitrary marker: if it is still 7 at the end, GetNE raised before writing to its output.
  int ok = 7;
  std::vector<std::function<void()>> calls = {
      [&] { data.Lock(0); },      [&] { data.Unlock(); },   [&] { data.Get(0, 0); },
      [&] { data.GetNE(0, 0, &ok); }, [&] { data.Set(0, 0, 1); }, [&] { data.Fill(1); },
      [&] { data.Fill(1, RECT{0, 0, 1, 1}); }, [&] { data.GetLine(0, 0); },
  };
  for (auto& call : calls) {
    auto r = Catch(call);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, message);
  }
  EXPECT_EQ(ok, 7);
}
