/*
 * Tests a list of layers: where each way of registering puts an entry, what reaches a layer's
 * Draw, and when a layer is released and destroyed. Most tests register journal layers, act on the
 * list and compare the journal, which shows the calls together with their order; some compare the
 * screen as well. Entries for the same layer share it, even across lists: deleting the last of
 * them releases it, and destroys it if one was registered for deletion. Destroying a list, in
 * contrast, starts no release by itself.
 */
#include "layer_fixture.h"

#include <functional>
#include <map>
#include <memory>

using gfxtest::Catch;
using layertest::CountedImage;
using layertest::Journal;
using layertest::JournalLayer;
using layertest::LayerTest;
using layertest::Names;
using layertest::Solid;
using Names_t = std::vector<std::string>;

namespace {

class PeekLayers : public CKivLayers4 {
 public:
  using CKivLayers4::CKivLayers4;
  CKivGraphicManager* gd() const { return m_pGd; }
};

// A layer whose Draw raises.
class FailingLayer : public CKivLayerBase4 {
 public:
  void Draw(float, float, const RECT*, unsigned long, float, float, float, float, float) override {
    RokThrow(77, "FailingLayer::Draw()  failed on purpose");
  }
};

// The names of the layers a list draws, in order.
Names_t DrawOrder(CKivLayers4& list, Journal& journal) {
  // Clearing first keeps earlier calls out of the result. Afterwards the journal holds this
  // round's draw and msg entries, so a test that goes on to check a deletion has to clear it
  // again.
  journal.clear();
  list.DrawAll();
  return Names(journal, "draw");
}

// The byte 0xCD repeated over the pointer's width, the pattern a debug heap fills fresh memory
// with. It points at nothing, so neither the list nor a test may follow it.
CKivLayerBase4* const kUninitialised = reinterpret_cast<CKivLayerBase4*>(
    sizeof(void*) == 8 ? uintptr_t(UINT64_C(0xCDCDCDCDCDCDCDCD)) : uintptr_t(0xCDCDCDCDu));

}  // namespace

TEST_F(LayerTest, EveryRegistrationFormPutsTheEntryWhereItSays) {
  using Form = std::function<CKivLayers4::iterator(CKivLayers4&, CKivLayerBase4*,
                                                    CKivLayers4::iterator last)>;
  struct Case {
    const char* name;
    Names_t before;  // the list before B is registered
    Form form;
    Names_t after;
  };
  // Gives all the lambdas one type, so the table can hold them. `last` is the tail before B goes
  // in, and most forms ignore it.
  auto f = [](auto call) { return Form(call); };
  const Form pushBack = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.push_back(p); });
  const Form registLast = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.RegistLast(p); });
  const Form registTail = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.RegistTail(p); });
  const Form PushBack = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.PushBack(p); });
  const Form pushFront = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.push_front(p); });
  const Form PushFront = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.PushFront(p); });
  const Form registBegin = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.RegistBegin(p); });
  const Form atEnd = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.Regist(p, l.end()); });
  const Form atBegin = f([](CKivLayers4& l, CKivLayerBase4* p, auto) { return l.Regist(p, l.begin()); });
  const Form beforeLast = f([](CKivLayers4& l, CKivLayerBase4* p, auto last) { return l.Regist(p, last); });
  // push_back, RegistLast and RegistTail insert before the last entry, not after it; PushBack
  // appends. On a list of one, inserting before the last looks the same as inserting in front, so
  // the two-entry rows tell them apart: A, C becomes A, B, C with push_back but B, A, C with
  // push_front.
  const Case cases[] = {
      {"push_back keeps the last entry last", {"A"}, pushBack, {"B", "A"}},
      {"RegistLast", {"A"}, registLast, {"B", "A"}},
      {"RegistTail", {"A"}, registTail, {"B", "A"}},
      {"PushBack appends", {"A"}, PushBack, {"A", "B"}},
      {"push_front", {"A"}, pushFront, {"B", "A"}},
      {"PushFront", {"A"}, PushFront, {"B", "A"}},
      {"RegistBegin", {"A"}, registBegin, {"B", "A"}},
      {"Regist before end()", {"A"}, atEnd, {"A", "B"}},
      {"Regist before begin()", {"A"}, atBegin, {"B", "A"}},
      {"Regist before the last of two", {"A", "C"}, beforeLast, {"A", "B", "C"}},
      {"push_back on two", {"A", "C"}, pushBack, {"A", "B", "C"}},
      {"PushBack on two", {"A", "C"}, PushBack, {"A", "C", "B"}},
      {"push_front on two", {"A", "C"}, pushFront, {"B", "A", "C"}},
      {"push_back on an empty list", {}, pushBack, {"B"}},
      {"RegistTail on an empty list", {}, registTail, {"B"}},
      {"PushBack on an empty list", {}, PushBack, {"B"}},
      {"push_front on an empty list", {}, pushFront, {"B"}},
      {"Regist before end() of an empty list", {}, atEnd, {"B"}},
  };
  // Each layer a 20 x 20 square of its own colour at the same place: the
  // last drawn is the one seen.
  std::map<std::string, DWORD> colours = {{"A", gfxtest::kRed}, {"B", gfxtest::kGreen},
                                          {"C", gfxtest::kBlue}};
  std::map<std::string, CKivImage> images;
  for (auto& [name, colour] : colours) Solid(images[name], 20, 20, colour);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    std::map<std::string, std::unique_ptr<JournalLayer>> layers;
    for (auto& [name, colour] : colours)
      layers[name] = std::make_unique<JournalLayer>(journal, name, &images[name]);
    CKivLayers4 list;
    list.Init(m_gd);
    for (const std::string& name : c.before) list.PushBack(layers[name].get(), false, 30, 30);
    auto it = c.form(list, layers["B"].get(), list.tail());
    // The forms take only the layer, so B starts at the default position; it has to move onto the
    // others before the screen can show who is on top.
    list.SetPos(it, 30, 30);
    EXPECT_EQ(list.Get(it), layers["B"].get());
    EXPECT_EQ(DrawOrder(list, journal), c.after);
    auto frame = Shot();
    EXPECT_EQ(gfxtest::CountColour(frame, colours[c.after.back()], 30, 30, 50, 50), 400);
    // Walking the list gives the same order.
    Names_t walked;
    for (auto e = list.begin(); e != list.end(); ++e)
      walked.push_back(static_cast<JournalLayer*>(list.Get(e))->name());
    EXPECT_EQ(walked, c.after);
    EXPECT_EQ(static_cast<JournalLayer*>(list.Get(list.tail()))->name(), c.after.back());
  }
}

// No fixture is needed as nothing is drawn: the test only compares iterators. tail() names the
// last entry itself, one step before end(), and equals end() only when the list is empty.
TEST(LayerListIterators, TailOfAnEmptyListIsTheEndAndTheSynonymsAgree) {
  CKivLayers4 list;
  EXPECT_TRUE(list.tail() == list.end());
  EXPECT_TRUE(list.GetItTail() == list.GetItEnd());
  EXPECT_TRUE(list.begin() == list.end());
  Journal journal;
  JournalLayer a(journal, "A"), b(journal, "B");
  auto ia = list.PushBack(&a);
  auto ib = list.PushBack(&b);
  EXPECT_TRUE(list.GetItBegin() == ia);
  EXPECT_TRUE(list.tail() == ib);
  EXPECT_TRUE(list.GetItTail() == ib);
  EXPECT_TRUE(std::next(ib) == list.GetItEnd());
}

TEST_F(LayerTest, OnlyEntriesShownWithExactlyOneAreDrawnAndToldRightAfter) {
  Journal journal;
  JournalLayer a(journal, "A"), b(journal, "B"), c(journal, "C"), d(journal, "D"), e(journal, "E");
  CKivLayers4 list;
  list.PushBack(&a, false, 0, 0, 1);
  list.PushBack(&b, false, 0, 0, 0);
  // 2 here and -1 below are true as conditions but do not show an entry; only 1 does.
  auto ic = list.PushBack(&c, false, 0, 0, 2);
  list.PushBack(&d, false, 0, 0, -1);
  auto ie = list.PushBack(&e, false, 0, 0, 1);
  list.DrawAll();
  // Each layer gets message 65664 right after its own draw and before the next layer's, not in a
  // second round at the end.
  Journal want = {"draw A 0 0 - ffffffff 1 1 0.5 0.5 0", "msg A 65664 ''",
                  "draw E 0 0 - ffffffff 1 1 0.5 0.5 0", "msg E 65664 ''"};
  EXPECT_EQ(journal, want);
  list.Show(ic);
  list.Hide(ie);
  EXPECT_EQ(DrawOrder(list, journal), (Names_t{"A", "C"}));
  EXPECT_EQ(Names(journal, "msg"), (Names_t{"A", "C"}));
}

TEST_F(LayerTest, EntriesPassTheirFieldsAndTheSettersChangeOnlyTheirOwn) {
  using Change = std::function<void(CKivLayers4&, CKivLayers4::iterator)>;
  struct Case {
    const char* name;
    Change change;
    std::string drawn;
  };
  // The rows expect the untouched fields as they were registered. Move adds to the position: 12.5
  // + 1.5 = 14 and 7.25 - 2 = 5.25. A rectangle of four zeros reaches Draw as null, written "-",
  // while a single field set, as in 0,0,0,5, is enough to pass it on.
  const Case cases[] = {
      {"as registered", [](auto&, auto) {}, "draw A 12.5 7.25 - 80112233 2 3 0.5 0.5 45"},
      {"Move adds", [](CKivLayers4& l, auto it) { l.Move(it, 1.5f, -2); },
       "draw A 14 5.25 - 80112233 2 3 0.5 0.5 45"},
      {"SetPos", [](CKivLayers4& l, auto it) { l.SetPos(it, -4, 9); },
       "draw A -4 9 - 80112233 2 3 0.5 0.5 45"},
      {"SetColor", [](CKivLayers4& l, auto it) { l.SetColor(it, 0xFF00FF00); },
       "draw A 12.5 7.25 - ff00ff00 2 3 0.5 0.5 45"},
      {"SetScale of two", [](CKivLayers4& l, auto it) { l.SetScale(it, 0.5f, 4); },
       "draw A 12.5 7.25 - 80112233 0.5 4 0.5 0.5 45"},
      {"SetScale of one", [](CKivLayers4& l, auto it) { l.SetScale(it, 1.25f); },
       "draw A 12.5 7.25 - 80112233 1.25 1.25 0.5 0.5 45"},
      {"SetAngle", [](CKivLayers4& l, auto it) { l.SetAngle(it, -90); },
       "draw A 12.5 7.25 - 80112233 2 3 0.5 0.5 -90"},
      {"SetRect", [](CKivLayers4& l, auto it) { l.SetRect(it, RECT{1, 2, 3, 4}); },
       "draw A 12.5 7.25 1,2,3,4 80112233 2 3 0.5 0.5 45"},
      {"SetRect with only one field set",
       [](CKivLayers4& l, auto it) { l.SetRect(it, RECT{0, 0, 0, 5}); },
       "draw A 12.5 7.25 0,0,0,5 80112233 2 3 0.5 0.5 45"},
      {"SetRect back to zero",
       [](CKivLayers4& l, auto it) { l.SetRect(it, RECT{1, 2, 3, 4}), l.SetRect(it, RECT{}); },
       "draw A 12.5 7.25 - 80112233 2 3 0.5 0.5 45"},
      {"SetRotationCenter", [](CKivLayers4& l, auto it) { l.SetRotationCenter(it, 0, 1); },
       "draw A 12.5 7.25 - 80112233 2 3 0 1 45"},
      {"SetCenter", [](CKivLayers4& l, auto it) { l.SetCenter(it, 0.25f, 0.75f); },
       "draw A 12.5 7.25 - 80112233 2 3 0.25 0.75 45"},
      {"SetParam puts the centre back and keeps the rectangle",
       [](CKivLayers4& l, auto it) {
         // Both are moved away from their defaults first; otherwise kept and reset values would
         // look the same.
         l.SetRect(it, RECT{1, 2, 3, 4});
         l.SetRotationCenter(it, 0, 0);
         l.SetParam(it, 3, 4, 1, 0xFFFFFFFF, 1, 1, 0);
       },
       "draw A 3 4 1,2,3,4 ffffffff 1 1 0.5 0.5 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    // On the heap because the entry is registered for deletion; list.Delete below destroys it.
    auto* a = new JournalLayer(journal, "A");
    CKivLayers4 list;
    auto it = list.PushBack(a, true, 12.5f, 7.25f, 1, 0x80112233, 2, 3, 45);
    EXPECT_EQ(list.GetUserParam(it), 0u);
    list.SetUserParam(it, 0xDEADBEEF);
    c.change(list, it);
    list.DrawAll();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], c.drawn);
    EXPECT_EQ(list.GetUserParam(it), 0xDEADBEEFu);
    EXPECT_EQ(list.Get(it), a);
    // Still registered for deletion, whatever was changed.
    journal.clear();
    list.Delete(it);
    EXPECT_EQ(journal, (Journal{"release A", "destroy A"}));
  }
}

TEST_F(LayerTest, TheListDrawsAsTheSameDrawsMadeDirectlyInItsOrder) {
  CKivImage quad, bar;
  gfxtest::FillImage(quad, 32, 32, [](int x, int y) { return gfxtest::Quadrant(x, y, 32, 32); });
  // The bar is half transparent, so where it overlaps the quad a wrong order would change the
  // colours.
  Solid(bar, 60, 8, 0x80FFFF00);
  CKivImageLayer lq(&quad), lb(&bar);
  CKivLayers4 list;
  auto q = list.PushBack(&lq, false, 40.5f, 30, 1, 0xFFFFFFFF, 2, 1.5f, 20);
  list.SetRotationCenter(q, 0, 0);
  auto b = list.PushBack(&lb, false, 30, 50, 1, 0xFFFFFFFF, 1, 1, 0);
  list.SetRect(b, RECT{0, 0, 40, 8});
  list.DrawAll();
  auto viaList = Shot();
  // These repeat the list's order and values, with the rectangle, centre and angle passed by hand.
  // Shot has cleared the screen, so both pictures start from black.
  quad.Draw(40.5f, 30, nullptr, 0xFFFFFFFF, 2, 1.5f, 0, 0, 20);
  RECT r{0, 0, 40, 8};
  bar.Draw(30, 50, &r, 0xFFFFFFFF, 1, 1, 0.5f, 0.5f, 0);
  auto direct = Shot();
  // Two black pictures would be equal too; some blue from the quad proves that something was
  // drawn.
  EXPECT_GT(gfxtest::CountColour(direct, gfxtest::kBlue, 0, 0, 320, 240), 0);
  EXPECT_EQ(viaList.argb, direct.argb);
}

TEST_F(LayerTest, DrawingAnEmptyListBindsTheDefaultManager) {
  PeekLayers list;
  EXPECT_EQ(list.gd(), nullptr);
  // Even with no entry to draw, the list looks up the default manager and keeps it.
  list.DrawAll();
  EXPECT_EQ(list.gd(), m_gd);
  // The synonyms draw as DrawAll does.
  Journal journal;
  JournalLayer a(journal, "A");
  list.PushBack(&a);
  list.Rendering();
  list.AllDraw();
  list.Draw();
  EXPECT_EQ(Names(journal, "draw"), (Names_t{"A", "A", "A"}));
}

class NoManagerTest : public gfxtest::GfxTest {};

TEST_F(NoManagerTest, DrawingAListWithoutAnyManagerRaises) {
  // The list is empty both times, yet both calls raise for want of a manager. The cast to void
  // gives both branches of the conditional one type.
  for (int pixels : {0, 1}) {
    CKivLayers4 list;
    auto r = Catch([&] { pixels ? (void)list.HitTest3(0, 0) : list.DrawAll(); });
    EXPECT_EQ(r.message,
              "CKivGraphicManager のインスタンスが存在しないか複数存在するため省略する事は出来ません。");
  }
}

TEST_F(LayerTest, AnUninitialisedLayerPointerStopsTheDrawingAfterTheEntriesBeforeIt) {
  Journal journal;
  JournalLayer a(journal, "A"), b(journal, "B");
  CKivLayers4 list;
  list.PushBack(&a);
  // Registered for deletion, so a Delete that followed the pointer would call Release on it.
  auto bad = list.PushBack(kUninitialised, true);
  list.PushBack(&b);
  auto r = Catch([&] { list.DrawAll(); });
  EXPECT_EQ(r.code, 999);
  EXPECT_EQ(r.message, "pLayer is 0xcdcdcdcd.");
  EXPECT_EQ(Names(journal, "draw"), (Names_t{"A"}));
  // Such an entry can be taken out without anything being called on it.
  list.Delete(bad);
  EXPECT_EQ(DrawOrder(list, journal), (Names_t{"A", "B"}));
}

TEST_F(LayerTest, WhatALayerRaisesPassesThroughAndStopsTheDrawing) {
  Journal journal;
  JournalLayer a(journal, "A"), b(journal, "B");
  FailingLayer failing;
  CKivLayers4 list;
  list.PushBack(&a);
  list.PushBack(&failing);
  list.PushBack(&b);
  auto r = Catch([&] { list.DrawAll(); });
  EXPECT_EQ(r.code, 77);
  EXPECT_EQ(Names(journal, "draw"), (Names_t{"A"}));
  EXPECT_EQ(Names(journal, "msg"), (Names_t{"A"}));
}

TEST_F(LayerTest, DeleteReleasesAndDestroysOnlyWhatWasRegisteredForDeletion) {
  Journal journal;
  auto* owned = new JournalLayer(journal, "owned");
  JournalLayer kept(journal, "kept");
  CKivLayers4 list;
  auto io = list.PushBack(owned, true);
  auto ik = list.PushBack(&kept, false);
  // Removing an entry not meant for deletion still releases the layer; only the destroying is left
  // out.
  list.Remove(ik);
  EXPECT_EQ(journal, (Journal{"release kept"}));
  journal.clear();
  list.Delete(io);
  EXPECT_EQ(journal, (Journal{"release owned", "destroy owned"}));
  EXPECT_TRUE(list.begin() == list.end());
  // The kept layer is alive and can be registered again.
  list.PushBack(&kept);
  EXPECT_EQ(DrawOrder(list, journal), (Names_t{"kept"}));
  list.Clear();
}

TEST_F(LayerTest, DeletingAnOwningImageLayerEntryDeletesTheImageButNotTheLayer) {
  int gone = 0;
  auto* image = new CountedImage(gone);
  Solid(*image, 8, 8, gfxtest::kWhite);
  // The layer owns the image but lives on the stack, so the list may release it, which deletes the
  // image, and must not destroy it.
  CKivImageLayer layer(image, true);
  CKivLayers4 list;
  list.Delete(list.PushBack(&layer));
  EXPECT_EQ(gone, 1);
  RECT r = layer.GetRect();  // the layer lives on, without an image
  EXPECT_EQ(r.right, 0);
}

TEST_F(LayerTest, ClearAndItsSynonymsDeleteEveryEntryFirstToLast) {
  using Clear = std::function<void(CKivLayers4&)>;
  const std::pair<const char*, Clear> forms[] = {
      {"Clear", [](CKivLayers4& l) { l.Clear(); }},
      {"DeleteAll", [](CKivLayers4& l) { l.DeleteAll(); }},
      {"RemoveAll", [](CKivLayers4& l) { l.RemoveAll(); }},
      {"Release", [](CKivLayers4& l) { l.Release(); }},
  };
  for (const auto& [name, clear] : forms) {
    SCOPED_TRACE(name);
    Journal journal;
    JournalLayer kept(journal, "K");
    CKivLayers4 list;
    list.PushBack(new JournalLayer(journal, "A"), true);
    list.PushBack(&kept, false);
    list.PushBack(new JournalLayer(journal, "B"), true);
    clear(list);
    // Each layer is released and destroyed before the next one is touched. K is released between
    // them but not destroyed, as it was registered without deletion.
    EXPECT_EQ(journal, (Journal{"release A", "destroy A", "release K", "release B", "destroy B"}));
    EXPECT_TRUE(list.begin() == list.end());
  }
}

TEST_F(LayerTest, DestroyingAListReleasesNoLayer) {
  Journal journal;
  JournalLayer a(journal, "A");
  auto* b = new JournalLayer(journal, "B");
  {
    CKivLayers4 list;
    list.PushBack(&a, false);
    list.PushBack(b, true);
  }
  EXPECT_TRUE(journal.empty());
  // The entry was registered for deletion, but a list going away does not act on that, so the
  // layer is still the test's to delete.
  delete b;
}

// A layer registered more than once, in one list, in a copy of it or in two
// lists, is released and destroyed once, when its last entry is deleted; until
// then the other entries go on drawing it.
TEST_F(LayerTest, ALayerWithSeveralEntriesIsReleasedOnceWhenTheLastGoes) {
  struct Case {
    const char* name;
    // Registers `layer` and deletes entries; returns the journal's entries
    // expected after each step (one per deletion).
    std::function<void(CKivLayerBase4* layer, Journal& journal)> run;
  };
  const Case cases[] = {
      {"twice in one list, both for deletion",
       [](CKivLayerBase4* layer, Journal& journal) {
         CKivLayers4 list;
         auto first = list.PushBack(layer, true);
         auto second = list.PushBack(layer, true);
         list.Delete(first);
         EXPECT_TRUE(journal.empty());
         EXPECT_EQ(DrawOrder(list, journal), (Names_t{"L"}));
         journal.clear();
         list.Delete(second);
         EXPECT_EQ(journal, (Journal{"release L", "destroy L"}));
       }},
      {"the entry for deletion goes first, the other is not for deletion",
       [](CKivLayerBase4* layer, Journal& journal) {
         CKivLayers4 list;
         auto first = list.PushBack(layer, true);
         auto second = list.PushBack(layer, false);
         list.Delete(first);
         EXPECT_TRUE(journal.empty());
         // The wish for deletion stays with the layer after its entry goes: the last entry says
         // false, and the layer is destroyed all the same.
         list.Delete(second);
         EXPECT_EQ(journal, (Journal{"release L", "destroy L"}));
       }},
      {"twice for deletion, cleared at once",
       [](CKivLayerBase4* layer, Journal& journal) {
         CKivLayers4 list;
         list.PushBack(layer, true);
         list.PushBack(layer, true);
         list.Clear();
         EXPECT_EQ(journal, (Journal{"release L", "destroy L"}));
       }},
      {"a copy of the list",
       [](CKivLayerBase4* layer, Journal& journal) {
         CKivLayers4 list;
         list.PushBack(layer, true);
         // Copying a list adds entries for its layers, so clearing the original leaves the copy's
         // entry holding L.
         CKivLayers4 copy(list);
         list.Clear();
         EXPECT_TRUE(journal.empty());
         EXPECT_EQ(DrawOrder(copy, journal), (Names_t{"L"}));
         journal.clear();
         copy.Clear();
         EXPECT_EQ(journal, (Journal{"release L", "destroy L"}));
       }},
      {"a list assigned over another holding the layer",
       [](CKivLayerBase4* layer, Journal& journal) {
         CKivLayers4 list, other;
         list.PushBack(layer, true);
         other.PushBack(layer, true);
         // list still holds L while other's old entry is dropped, so the assignment itself
         // releases nothing; there are two entries again afterwards.
         other = list;  // drops other's entry, takes list's
         list.Clear();
         EXPECT_TRUE(journal.empty());
         other.Clear();
         EXPECT_EQ(journal, (Journal{"release L", "destroy L"}));
       }},
      {"a deletion waits for a list that is then destroyed",
       [](CKivLayerBase4* layer, Journal& journal) {
         CKivLayers4 list;
         auto it = list.PushBack(layer, true);
         {
           CKivLayers4 other;
           other.PushBack(layer, false);
           // The entry in other keeps the layer waiting. When other is destroyed at the end of the
           // block, that last hold goes and the deletion is carried out, although a list's end
           // does not otherwise release layers.
           list.Delete(it);
           EXPECT_TRUE(journal.empty());
         }
         EXPECT_EQ(journal, (Journal{"release L", "destroy L"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    // Each case has to end with the layer destroyed, since nobody else deletes it. The journal is
    // declared first, as the layer's destructor writes to it.
    c.run(new JournalLayer(journal, "L"), journal);
  }
}

TEST_F(LayerTest, ALayerTheGameDestroyedItselfIsPassedOver) {
  Journal journal;
  CKivImage image;
  Solid(image, 20, 20, gfxtest::kWhite);
  JournalLayer below(journal, "below", &image);
  auto* gone = new JournalLayer(journal, "gone", &image);
  CKivLayers4 list;
  list.PushBack(&below, false, 10, 10);
  auto ig = list.PushBack(gone, true, 10, 10);
  // The entry still has the old pointer, so from here the list has to know that the layer is gone
  // and must not call it.
  delete gone;
  journal.clear();
  EXPECT_EQ(DrawOrder(list, journal), (Names_t{"below"}));
  // Both squares cover (15, 15) and gone was on top, so an entry of a dead layer still counted
  // would be the answer here.
  EXPECT_EQ(list.Get(list.HitTest(15, 15)), &below);
  EXPECT_EQ(list.Get(list.HitTest3(15, 15)), &below);
  // The drawing above left entries in the journal, and the check below must see the deletion
  // alone.
  journal.clear();
  list.Delete(ig);
  EXPECT_TRUE(journal.empty());
  Shot();
}
