// Image stores: images by name loaded below a root folder, the cacher that
// loads each file once, and the process's own cacher the animator uses.
#include "sheet_fixture.h"

#include "image/process_cacher.h"

#include <kiv/image/image_fader.h>

using gfxtest::Catch;
using sheettest::FileLoads;

namespace {

namespace fs = std::filesystem;

const std::string kNotCreated =
    "CKivTexture 未作成であるにも関わらず操作を行おうとしました。Create()系メソッドを呼んでください。";

std::string AddedTwice(const std::string& name) {
  return "CKivImageManager::Add()  既に\"" + name + "\"の名前のサーフェスは存在します。";
}
std::string Missing(const std::string& name) {
  return "CKivImageManager::Get()  \"" + name + "\"の名前のサーフェスは存在しません。";
}

DWORD Stripes(int x, int) { return x % 2 ? 0xFF20C040 : 0xFFC02040; }

// A device test run in a folder of its own holding data/back.png (12 x 8)
// and a.png (6 x 4).
class StoreTest : public gfxtest::DeviceTest {
 protected:
  void SetUp() override {
    gfxtest::DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(m_dir.path() / "data");
    sheettest::WritePng(m_dir.path() / "data" / "back.png", 12, 8, Stripes);
    sheettest::WritePng(m_dir.path() / "a.png", 6, 4, Stripes);
    m_cwd = std::make_unique<kivtest::ScopedCwd>(m_dir.path());
  }
  void TearDown() override {
    m_cwd.reset();
    gfxtest::DeviceTest::TearDown();
  }

  kivtest::TempDir m_dir;
  std::unique_ptr<kivtest::ScopedCwd> m_cwd;
};

}  // namespace

TEST_F(StoreTest, NamesAreAddedFoundTestedAndDeletedWithTheStoresOwnMessages) {
  CKivImageManager store;
  CKivImage* a = store.Add("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(store.Get("a"), a);
  EXPECT_EQ(store["a"], a);
  EXPECT_EQ(store.IsExist("a"), 1);
  EXPECT_EQ(store.IsExist("A"), 0) << "names are compared byte for byte";
  // A name not yet created draws as no image does.
  EXPECT_EQ(Catch([&] { a->Draw(); }).message, kNotCreated);

  // Names in UTF-8, with blanks and with a percent sign reach the message as
  // they are.
  for (std::string name : {"a", "星 %s"}) {
    if (name != "a") store.Add(name.c_str());
    auto twice = Catch([&] { store.Add(name.c_str()); });
    EXPECT_EQ(twice.code, 0);
    EXPECT_EQ(twice.message, AddedTwice(name));
  }
  EXPECT_EQ(store.Size(), 2u) << "a refused Add stores nothing";
  EXPECT_EQ(store.Get("a"), a) << "and leaves the first image where it was";

  struct Case {
    const char* what;
    std::function<void()> call;
  } absent[] = {
      {"Get", [&] { store.Get("b"); }},
      {"operator[]", [&] { store["b"]; }},
      {"Delete", [&] { store.Delete("b"); }},
  };
  for (const Case& c : absent) {
    auto r = Catch(c.call);
    EXPECT_EQ(r.code, 0) << c.what;
    EXPECT_EQ(r.message, Missing("b")) << c.what;
  }
  EXPECT_EQ(store.IsExist("b"), 0);

  store.Delete("a");
  EXPECT_EQ(store.IsExist("a"), 0);
  EXPECT_EQ(Catch([&] { store.Get("a"); }).message, Missing("a"));
  store.Add("a");  // the name is free again
  store.DeleteAll();
  EXPECT_EQ(store.Size(), 0u);
  EXPECT_EQ(store.IsExist("a"), 0);
  EXPECT_EQ(store.IsExist("星 %s"), 0);
}

TEST_F(StoreTest, AddIsLoggedAndBindsTheImagesToTheStoresManager) {
  CKivImageManager store;
  gfxtest::LogCapture log;
  CKivImage* image = store.Add("bg", "data/back.png", 0, 0xFFFF00FF);
  auto entries = log.Entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], "+ CKivImageManager::Add( \"bg\" )");
  EXPECT_EQ(entries[1], "- CKivImageManager::Add( \"bg\" )");
  // Drawn through the default manager the store bound itself to.
  auto draws = sheettest::SpriteDraws([&] { image->Draw(); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].texture, image->GetDirect3dTexturePtr());
}

// The file asked for is the root followed by the name, whatever separator
// the root ends in; the load finds it with either separator.
TEST_F(StoreTest, FilesAreLoadedBelowTheRootDirectory) {
  struct Case {
    const char* root;  // null: never set
    const char* file;
    std::string asked;
    bool loads;
  } cases[] = {
      {nullptr, "data/back.png", "data/back.png", true},
      {"data", "back.png", "data\\back.png", true},
      {"data\\", "back.png", "data\\back.png", true},
      {"data/", "back.png", "data/back.png", true},
      {"data", "missing.png", "data\\missing.png", false},
      // An empty root is the root of the file system (of the drive there).
      {"", "back.png", "\\back.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("root ") + (c.root ? c.root : "(none)") + ", file " + c.file);
    CKivImageManager store;
    if (c.root) store.SetRootDirectory(c.root);
    CKivImage* image = nullptr;
    gfxtest::Raised failure;
    auto loads = FileLoads([&] {
      try {
        image = store.Add("bg", c.file, 0, 0xFFFF00FF);
      } catch (const RokCommonException& e) {
        failure = {true, e.nErrCode, e.szMsg};
      }
    });
    EXPECT_EQ(loads, std::vector<std::string>{c.asked});
    EXPECT_EQ(store.IsExist("bg"), 1) << "stored whether or not it loaded";
    if (c.loads) {
      EXPECT_FALSE(failure.thrown) << failure.message;
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->GetBmpWidth(), 12u);
      EXPECT_EQ(image->GetBmpHeight(), 8u);
      continue;
    }
    ASSERT_TRUE(failure.thrown);
    EXPECT_NE(failure.code, 0) << "the load's result";
    EXPECT_NE(failure.message.find(c.asked), std::string::npos) << failure.message;
    EXPECT_EQ(Catch([&] { store.Get("bg")->Draw(); }).message, kNotCreated);
  }
}

TEST_F(StoreTest, AddFileNamesTheImageByItsFileAndKeysOutMagenta) {
  sheettest::WritePng(m_dir.path() / "data" / "keyed.png", 2, 1,
                      [](int x, int) { return x ? 0xFFFF00FF : 0xFF336699; });
  CKivImageManager store;
  store.SetRootDirectory("data");
  std::vector<std::string> loads = FileLoads([&] { store.AddFile("keyed.png"); });
  EXPECT_EQ(loads, std::vector<std::string>{"data\\keyed.png"});
  ASSERT_EQ(store.IsExist("keyed.png"), 1);
  EXPECT_EQ(gfxtest::ReadPixels(*store.Get("keyed.png")), (std::vector<DWORD>{0xFF336699, 0}));
}

TEST_F(StoreTest, CacherLoadsEachFileOnceAndAgainAfterUncache) {
  CKivImageCacher cacher;
  cacher.SetRootDirectory("data");  // the cacher's loads do not use it
  CKivImage* first = nullptr;
  auto loads = FileLoads([&] {
    first = cacher.Get("a.png");
    cacher.Cache("a.png");
    cacher.Cache("a.png");
    EXPECT_EQ(cacher.Get("a.png"), first);
    EXPECT_EQ(cacher["a.png"], first);
  });
  EXPECT_EQ(loads, std::vector<std::string>{"a.png"});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetBmpWidth(), 6u);

  // Another spelling of the same file is another name, loaded once as well.
  loads = FileLoads([&] {
    cacher.Get("./a.png");
    cacher.Get("./a.png");
  });
  EXPECT_EQ(loads, std::vector<std::string>{"./a.png"});

  cacher.Uncache("a.png");
  EXPECT_EQ(cacher.IsExist("a.png"), 0);
  loads = FileLoads([&] { cacher.Get("a.png"); });
  EXPECT_EQ(loads, std::vector<std::string>{"a.png"});
  EXPECT_EQ(Catch([&] { cacher.Uncache("b.png"); }).message, Missing("b.png"));

  // A file that failed to load stays cached without a texture: asking again
  // does not load it again.
  loads = FileLoads([&] {
    EXPECT_TRUE(Catch([&] { cacher.Cache("none.png"); }).thrown);
    cacher.Cache("none.png");
    EXPECT_EQ(Catch([&] { cacher.Get("none.png")->Draw(); }).message, kNotCreated);
  });
  EXPECT_EQ(loads, std::vector<std::string>{"none.png"});
}

// Every animator of the process loads its sheet through the one cacher: one
// load of each file however many animators and loads ask for it, and one
// texture drawn by all of them. Two stores of their own each load once.
TEST_F(StoreTest, TheProcessCacherIsSharedAndSeparateCachersAreNot) {
  CKivImageAnimator one, two;
  std::vector<kiv::automation::D3dTraceEntry> draws;
  auto loads = FileLoads([&] {
    one.Load("a.png", 3, 2, 0);
    two.Load("a.png", 2, 2, 0);
    one.Load("a.png", 3, 2, 0);
  });
  draws = sheettest::SpriteDraws([&] {
    one.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
    two.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  });
  EXPECT_EQ(loads, std::vector<std::string>{"a.png"});
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].texture, draws[1].texture);
  EXPECT_EQ(draws[0].texture, g_imageCacher.Get("a.png")->GetDirect3dTexturePtr());

  CKivImageCacher mine, yours;
  loads = FileLoads([&] {
    for (int i = 0; i < 3; ++i) {
      mine.Get("a.png");
      yours.Get("a.png");
    }
  });
  EXPECT_EQ(loads, (std::vector<std::string>{"a.png", "a.png"}));
  EXPECT_NE(mine.Get("a.png"), yours.Get("a.png"));
}

// The process's cacher cannot be emptied by the game: the release of the
// manager it is bound to does it, so that a later manager of the same
// process loads the sheets again on its own device.
TEST_F(StoreTest, TheProcessCacherLetsGoWhenItsManagerIsReleased) {
  CKivImageAnimator animator;
  animator.Load("a.png", 3, 2, 0);
  ASSERT_EQ(g_imageCacher.IsExist("a.png"), 1);
  m_gd->SpriteEnd();
  delete m_gd;
  m_gd = nullptr;
  EXPECT_EQ(g_imageCacher.IsExist("a.png"), 0);

  m_gd = new CKivGraphicManager;
  InitManager(*m_gd);
  m_gd->SpriteBegin();
  std::vector<kiv::automation::D3dTraceEntry> draws;
  auto loads = FileLoads([&] { animator.Load("a.png", 3, 2, 0); });
  draws = sheettest::SpriteDraws([&] { animator.Draw(0, 0, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0); });
  EXPECT_EQ(loads, std::vector<std::string>{"a.png"});
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].texture, g_imageCacher.Get("a.png")->GetDirect3dTexturePtr());
  // The same happens when the manager is initialised again.
  InitManager(*m_gd);
  m_gd->SpriteBegin();
  EXPECT_EQ(g_imageCacher.IsExist("a.png"), 0);
}

// Without a manager of its own a store binds to the default one, and says so
// when there is none.
class NoManagerTest : public gfxtest::GfxTest {};

TEST_F(NoManagerTest, StoreRaisesTheDefaultManagersMessage) {
  CKivImageManager store;
  auto r = Catch([&] { store.Add("a"); });
  EXPECT_EQ(r.message,
            "CKivGraphicManager のインスタンスが存在しないか複数存在するため省略する事は出来ません。");
  EXPECT_EQ(store.IsExist("a"), 0);
}
