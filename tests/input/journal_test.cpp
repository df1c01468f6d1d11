// The input journal: a recorded run replayed gives the same answers frame by
// frame; a damaged journal is refused with its reason and live input goes on.
#include "input_fixture.h"
#include "journal_script.h"
#include "kiv_test.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace kiv::automation;
using kivtest::kCoop;
namespace journal = kivtest::journal;

namespace {

class JournalTest : public kivtest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    in.Init(m_hwnd, kCoop);
  }
  void TearDown() override {
    StopInputJournal();
    InputTest::TearDown();
  }
  std::string PathOf(const char* name) const { return (dir.path() / name).string(); }
  void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  kivtest::TempDir dir;
  CKivInput in;
};

TEST_F(JournalTest, ReplayGivesTheRecordedAnswersFrameByFrame) {
  std::string path = PathOf("run.journal");
  std::string error;
  ASSERT_TRUE(StartInputRecording(path, &error)) << error;
  std::vector<std::string> recorded = journal::Run(in, true);
  StopInputJournal();
  LoseFocus();  // a clean slate: nothing held from the recorded run
  GainFocus();

  // The recorded run is the script as the game saw it.
  ASSERT_EQ(static_cast<size_t>(journal::kFrames), recorded.size());
  EXPECT_NE(std::string::npos, recorded[1].find("key=65 A=1 ")) << recorded[1];
  EXPECT_NE(std::string::npos, recorded[2].find("key=0 A=1 ")) << recorded[2];
  EXPECT_NE(std::string::npos, recorded[3].find("SPACEev=1 ")) << recorded[3];
  EXPECT_NE(std::string::npos, recorded[3].find("lb=1 lbup=0 dx=5 ")) << recorded[3];
  EXPECT_NE(std::string::npos, recorded[4].find("SPACEev=0 ")) << recorded[4];
  EXPECT_NE(std::string::npos, recorded[5].find("A=0 ")) << recorded[5];
  EXPECT_NE(std::string::npos, recorded[5].find("lb=0 lbup=1 dx=-1 ")) << recorded[5];
  EXPECT_NE(std::string::npos, recorded[6].find("dz=120 ")) << recorded[6];
  EXPECT_NE(std::string::npos, recorded[7].find("LEFT=1 ")) << recorded[7];
  EXPECT_NE(std::string::npos, recorded[8].find("key=57 ")) << recorded[8];

  std::string text = kivtest::ReadFile(path);
  EXPECT_EQ(0u, text.rfind("KIVJOURNAL 2\n", 0)) << text;
  // Stamped with the present and the read they came before: the press that
  // came after the second present before any read, and the one that came
  // after the third present's six reads (update: keyboard and mouse, then a
  // keyboard read for each of four names).
  EXPECT_NE(std::string::npos, text.find("\n2 key down 4 ")) << text;
  EXPECT_NE(std::string::npos, text.find("\n3.6 key down 44 ")) << text;

  ASSERT_TRUE(StartInputReplay(path, &error)) << error;
  EXPECT_TRUE(InputReplayActive());
  std::vector<std::string> replayed = journal::Run(in, false);
  EXPECT_EQ(recorded, replayed);
  StopInputJournal();
  EXPECT_FALSE(InputReplayActive());
  // Live input counts again.
  PressDik(DIK_B);
  EXPECT_EQ(1, in.IsOn("KBD-B"));
  ReleaseDik(DIK_B);
}

TEST_F(JournalTest, HandWrittenJournalIsFedAtItsFrames) {
  std::string path = PathOf("hand.journal");
  Write(path,
        "KIVJOURNAL 1\r\n"
        "# A down from the second present, up at the fourth; a click at the third\n"
        "\n"
        "2 key down 4 97 0 0\n"
        "3 button down 1 10 20 1\n"
        "3 button up 1 10 20 1\n"
        "4 key up 4 97 0 0\n");
  ASSERT_TRUE(StartInputReplay(path));
  int a[6], click[6];
  for (int f = 0; f < 6; ++f) {
    kiv::platform::NotePresent();
    in.UpdateBuffer();
    a[f] = in.IsPressKey(DIK_A);
    click[f] = in.m_mouse.IsOnDownLeftButton();
  }
  EXPECT_EQ((std::vector<int>{0, 1, 1, 0, 0, 0}), std::vector<int>(a, a + 6));
  // Down and up within one frame: that frame's update sees one click.
  EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 0, 0}), std::vector<int>(click, click + 6));
}

// The game reads the keyboard more than once a frame (each named key reads it
// again); a key that arrives between two of those reads is replayed between
// the same two reads.
TEST_F(JournalTest, InputBetweenTwoReadsOfAFrameReplaysBetweenThem) {
  auto run = [&](bool live) {
    std::vector<std::string> frames;
    for (int f = 0; f < 4; ++f) {
      kiv::platform::NotePresent();
      in.UpdateBuffer();
      std::string seen = std::to_string(in.IsOn("KBD-A"));
      if (live && f == 1) PressDik(DIK_A);
      if (live && f == 2) ReleaseDik(DIK_A);
      seen += std::to_string(in.IsOn("KBD-A"));
      seen += std::to_string(in.m_mouse.IsPressLeftButton());
      if (live && f == 1) PressMouseButton(0);  // after the frame's mouse read
      frames.push_back(seen);
    }
    return frames;
  };
  std::string path = PathOf("between.journal");
  std::string error;
  ASSERT_TRUE(StartInputRecording(path, &error)) << error;
  std::vector<std::string> recorded = run(true);
  StopInputJournal();
  ReleaseMouseButton(0);
  EXPECT_EQ((std::vector<std::string>{"000", "010", "101", "001"}), recorded);
  ASSERT_TRUE(StartInputReplay(path, &error)) << error;
  EXPECT_EQ(recorded, run(false));
}

TEST_F(JournalTest, DamagedJournalsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"foreign", "HELLO 1\n1 key down 4 97 0 0\n", "line 1: not an input journal"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), "line 1: not an input journal"},
      {"version", "KIVJOURNAL 9\n", "line 1: journal version 9 is not supported"},
      {"kind", "KIVJOURNAL 1\n3 jump 1 2\n", "line 2: unknown event kind \"jump\""},
      {"backwards", "KIVJOURNAL 1\n5 key down 4 97 0 0\n3 key up 4 97 0 0\n",
       "line 3: frames must not go backwards"},
      {"scancode", "KIVJOURNAL 1\n1 key down 99999 0 0 0\n", "line 2: scancode out of range"},
      {"direction", "KIVJOURNAL 1\n1 key sideways 4 97 0 0\n",
       "line 2: key direction must be down or up"},
      {"short", "KIVJOURNAL 1\n1 motion 1 2\n", "line 2: missing or malformed field"},
      {"extra", "KIVJOURNAL 1\n1 wheel 0 1 0 9\n", "line 2: unexpected text after a \"wheel\""},
      {"hex", "KIVJOURNAL 1\n1 text zz\n", "line 2: text must be lower-case hexadecimal"},
      {"button", "KIVJOURNAL 1\n1 button down 0 1 1 1\n", "line 2: mouse button out of range"},
      {"frame", "KIVJOURNAL 1\nx key down 4 97 0 0\n", "line 2: expected a frame number"},
      {"negative", "KIVJOURNAL 1\n-1 key down 4 97 0 0\n", "line 2: expected a frame number"},
      {"huge", "KIVJOURNAL 1\n99999999999999999999 key down 4 97 0 0\n",
       "line 2: expected a frame number"},
      {"read in 1", "KIVJOURNAL 1\n3.2 key down 4 97 0 0\n", "line 2: expected a frame number"},
      {"read", "KIVJOURNAL 2\n3.x key down 4 97 0 0\n", "line 2: expected a frame number"},
      {"read back", "KIVJOURNAL 2\n3.4 key down 4 97 0 0\n3.1 key up 4 97 0 0\n",
       "line 3: frames must not go backwards"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = PathOf(c.name);
    Write(path, c.text);
    std::string error;
    EXPECT_FALSE(StartInputReplay(path, &error));
    EXPECT_EQ(0u, error.find("input journal \"" + path + "\" cannot be replayed: ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    EXPECT_FALSE(InputReplayActive());
  }
  std::string error;
  EXPECT_FALSE(StartInputReplay(PathOf("missing"), &error));
  EXPECT_NE(std::string::npos, error.find("cannot open it")) << error;
  EXPECT_FALSE(StartInputRecording((dir.path() / "no" / "such" / "dir").string(), &error));
  EXPECT_NE(std::string::npos, error.find("cannot write input journal")) << error;
  // The run goes on with live input.
  PressDik(DIK_T);
  EXPECT_EQ(1, in.IsOn("KBD-T"));
  ReleaseDik(DIK_T);
}

}  // namespace

namespace {

// The cursor replays with the rest: replayed motions and clicks (which name
// no window) put it in the client area of the game's window, live motion
// during the replay does not move it, and a cursor query counts as a read, so
// that a motion between two queries of a frame replays between them.
TEST_F(JournalTest, CursorFollowsTheReplayedEventsOnly) {
  std::string path = PathOf("cursor.journal");
  Write(path,
        "KIVJOURNAL 2\n"
        "1 motion 30 40 0 0 0\n"
        "2 button down 1 12 34 1\n"
        "3.3 motion 55 66 43 32 1\n");
  ASSERT_TRUE(StartInputReplay(path));
  struct Seen {
    POINT first, second;
  };
  std::vector<Seen> seen;
  for (int f = 0; f < 4; ++f) {
    kiv::platform::NotePresent();
    in.UpdateBuffer();  // reads 0 and 1
    Seen s;
    s.first = in.m_mouse.GetCursorPos();  // read 2
    ASSERT_TRUE(InjectMouseMove(m_hwnd, 200, 200));  // live: dropped
    s.second = in.m_mouse.GetCursorPos();  // read 3
    seen.push_back(s);
  }
  struct Expect {
    LONG x1, y1, x2, y2;
  } expects[] = {{30, 40, 30, 40}, {12, 34, 12, 34}, {12, 34, 55, 66}, {55, 66, 55, 66}};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(expects[f].x1, seen[size_t(f)].first.x) << f;
    EXPECT_EQ(expects[f].y1, seen[size_t(f)].first.y) << f;
    EXPECT_EQ(expects[f].x2, seen[size_t(f)].second.x) << f;
    EXPECT_EQ(expects[f].y2, seen[size_t(f)].second.y) << f;
  }
  StopInputJournal();
  ReleaseMouseButton(0);
}

}  // namespace
