// The journal reader takes each field whole and within the range of what it
// describes: a number run into the next ("1-2147483648"), a sign alone, or a
// wheel movement that cannot be turned around are refused with the line.
#include "platform/dinput/dinput_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kiv::platform::dinput::ReadJournalText;

TEST(JournalFields, EachFieldIsReadWholeAndInRange) {
  // The wheel's -2147483648 is refused because its negation, 2147483648, does not fit in 32 bits;
  // -2147483647 passes. The first two motion fields may take the full range, while the third may
  // not be -2147483648. A plain 2147483648 counts as out of range, but twenty digits count as
  // malformed.
  struct Case {
    const char* line;
    const char* reason;  // empty: the line is sound
  } cases[] = {
      {"0 wheel 1-2147483648 1", "missing or malformed field in a \"wheel\" event"},
      {"0 wheel 1 -2147483648 1", "wheel movement out of range"},
      {"0 wheel -2147483648 1 0", "wheel movement out of range"},
      {"0 wheel -2147483647 2147483647 1", ""},
      {"0 wheel 2147483648 0 0", "wheel movement out of range"},
      {"0 wheel 0 1 2", "flipped flag out of range"},
      {"0 wheel 0 +1 0", "missing or malformed field in a \"wheel\" event"},
      {"0 wheel 0 - 0", "missing or malformed field in a \"wheel\" event"},
      {"0 wheel 0 1x 0", "missing or malformed field in a \"wheel\" event"},
      {"0 wheel 0 99999999999999999999 0", "missing or malformed field in a \"wheel\" event"},
      {"0 wheel 0 1", "missing or malformed field in a \"wheel\" event"},
      {"0 motion 5 6 -2147483648 0 0", "pointer movement out of range"},
      {"0 motion -2147483648 2147483647 -3 4 31", ""},
      {"0 motion 1 2 3 4 4294967296", "button mask out of range"},
      {"0 key down 511 97 65535 1", ""},
      {"0 key down 512 97 0 0", "scancode out of range"},
      {"0 key down 4 97 65536 0", "modifier mask out of range"},
      {"0 key up 4 97 0 2", "repeat flag out of range"},
      {"0 key up 4 2147483648 0 0", "keycode out of range"},
      {"0 button down 255 -1 -1 255", ""},
      {"0 button up 3 0 0 256", "click count out of range"},
      {"0 button up 3 0 0", "missing or malformed field in a \"button\" event"},
      {"0 text 6162", ""},
      {"0 text 6162 63", "unexpected text after a \"text\" event"},
      {"0 text", "missing or malformed field in a \"text\" event"},
      {"0\tkey\tdown\t4\t97\t0\t0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts at a value that no case expects, so the checks below prove that the reader writes the
    // count, 0 on a refusal included.
    size_t events = 99;
    std::string reason;
    bool ok = ReadJournalText(std::string("KIVJOURNAL 2\n") + c.line + "\n", &events, &reason);
    if (*c.reason) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(reason, std::string("line 2: ") + c.reason);
      EXPECT_EQ(events, 0u);
    } else {
      EXPECT_TRUE(ok) << reason;
      EXPECT_EQ(events, 1u);
    }
  }
}

// The version must be a lone 2 up to the line end: trailing characters, a second number, a
// negative or a missing one are refused. Carriage returns before the newline are accepted, on
// event lines too.
TEST(JournalFields, TheHeaderIsStrictToo) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"KIVJOURNAL 2\n", true},
      {"KIVJOURNAL 2\r\n0 text 61\r\n", true},
      {"KIVJOURNAL 2x\n", false},
      {"KIVJOURNAL 2 3\n", false},
      {"KIVJOURNAL -1\n", false},
      {"KIVJOURNAL\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string reason;
    // The event count is optional; null is passed where only the verdict matters.
    EXPECT_EQ(ReadJournalText(c.text, nullptr, &reason), c.ok) << reason;
  }
}

}  // namespace
