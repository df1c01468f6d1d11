// The input journal: records the keyboard, mouse and text events a run
// receives, each with the frame and the read it arrived before, and replays
// them at the same places. The file format is described in
// docs/input-journal.md.
#include <kiv/platform/automation/input.h>

#include "dinput_internal.h"
#include "sdl_platform.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::platform {
namespace {

constexpr const char* kMagic = "KIVJOURNAL";
// Version 2 adds the read within the frame; version 1 files are still read.
constexpr int kVersion = 2;

// Decides both what Record writes and what Filter holds back during a replay. A type added here
// also needs its case in Format, whose default branch writes anything else as a wheel event, and
// in ParseLine.
bool IsJournalled(uint32_t type) {
  switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
      return true;
    default:
      return false;
  }
}

// "Hi" becomes 4869. Empty text becomes "-", because Fields drops empty fields and the line would
// otherwise seem to lack one.
std::string Hex(const char* s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    out += digits[*p >> 4];
    out += digits[*p & 15];
  }
  return out.empty() ? "-" : out;
}

// Reverses Hex and, like it, knows lower-case digits only. The bytes and their terminator must fit
// in cap: with a cap of 32, 62 digits (31 bytes) pass and 64 do not. On failure, out may already
// be partly written.
bool Unhex(const std::string& hex, char* out, size_t cap) {
  if (hex == "-") {
    out[0] = 0;
    return true;
  }
  if (hex.size() % 2 || hex.size() / 2 >= cap) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = hex[i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out[i / 2] = static_cast<char>(v);
  }
  out[hex.size() / 2] = 0;
  return true;
}

// "<frame>" or "<frame>.<read>", the place an event is replayed at.
std::string Place(uint64_t frame, uint32_t read) {
  std::string place = std::to_string(frame);
  // Read 0 is left out: frame 12 gives "12", and its read 3 gives "12.3". ParsePlace leaves the
  // read at 0 when there is no dot.
  if (read) {
    place += '.';
    place += std::to_string(read);
  }
  return place;
}

// The order of fields must match what ParseLine expects. Window and timestamp are not written, so
// a replayed event carries 0 for both.
std::string Format(const std::string& place, const SDL_Event& e) {
  char buf[160];
  const char* at = place.c_str();
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      std::snprintf(buf, sizeof buf, "%s key %s %d %d %u %u", at,
                    e.type == SDL_KEYDOWN ? "down" : "up", static_cast<int>(e.key.keysym.scancode),
                    static_cast<int>(e.key.keysym.sym), static_cast<unsigned>(e.key.keysym.mod),
                    static_cast<unsigned>(e.key.repeat));
      return buf;
    case SDL_TEXTINPUT:
      return place + " text " + Hex(e.text.text);
    case SDL_MOUSEMOTION:
      std::snprintf(buf, sizeof buf, "%s motion %d %d %d %d %u", at, e.motion.x,
                    e.motion.y, e.motion.xrel, e.motion.yrel, e.motion.state);
      return buf;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      std::snprintf(buf, sizeof buf, "%s button %s %u %d %d %u", at,
                    e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up",
                    static_cast<unsigned>(e.button.button), e.button.x, e.button.y,
                    static_cast<unsigned>(e.button.clicks));
      return buf;
    default:  // SDL_MOUSEWHEEL
      std::snprintf(buf, sizeof buf, "%s wheel %d %d %u", at, e.wheel.x, e.wheel.y,
                    e.wheel.direction);
      return buf;
  }
}

struct Entry {
  uint64_t frame = 0;
  uint32_t read = 0;  // the event goes in before this read of its frame
  SDL_Event event;
};

// Whole decimal digits into `out`; false for anything else or an overflow.
template <class T>
bool Digits(const std::string& text, T& out) {
  // Nineteen digits are at most 9999999999999999999, which still fits in 64 unsigned bits, so the
  // sum below cannot wrap. The limit counts leading zeros too.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > std::numeric_limits<T>::max()) return false;
  out = static_cast<T>(v);
  return true;
}

// "<frame>" or, from version 2 on, "<frame>.<read>".
bool ParsePlace(const std::string& text, int version, Entry& out) {
  size_t dot = text.find('.');
  // Without a dot the whole text is the frame. A second dot, as in "3.1.2", ends up in the read's
  // text and fails there as a non-digit.
  if (dot == std::string::npos) return Digits(text, out.frame);
  return version >= 2 && Digits(text.substr(0, dot), out.frame) &&
         Digits(text.substr(dot + 1), out.read);
}

// A whole signed decimal field within [lo, hi]; no sign on its own, no
// leading '+', nothing after the digits.
bool Integer(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  // A lone "-" is not taken as a sign, so it reaches Digits and fails. The limit of 2^62 on the
  // magnitude keeps the conversion and the negation below within int64_t.
  size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
  uint64_t magnitude = 0;
  if (!Digits(text.substr(at), magnitude) || magnitude > (uint64_t(1) << 62)) return false;
  int64_t v = at ? -int64_t(magnitude) : int64_t(magnitude);
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  // A separator at the current position yields no field, so runs of blanks or tabs count as one,
  // and leading or trailing ones are ignored.
  while (at < line.size()) {
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// Parses one event line; an empty string when it is sound, else the reason.
// Every field is read whole and held to the range of what it describes, so
// that nothing replayed can overflow where the input path works with it.
std::string ParseLine(const std::string& line, int version, Entry& out) {
  std::vector<std::string> f = Fields(line);
  if (f.size() < 2 || !ParsePlace(f[0], version, out)) return "expected a frame number and an event kind";
  const std::string& kind = f[1];
  SDL_Event& e = out.event;
  std::memset(&e, 0, sizeof e);
  constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
  constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
  constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();
  // The fields from `first` on, each named and held to its range.
  struct Field {
    const char* name;
    int64_t lo, hi;
  };
  // Demands exactly first + fields.size() fields, so a button line, with first at 3 and four
  // numbers, must have seven. Values are written in the order of the list, and the message tells
  // surplus, malformed and out-of-range fields apart.
  auto numbers = [&](std::initializer_list<Field> fields, size_t first, int64_t* values) -> std::string {
    if (f.size() > first + fields.size()) return "unexpected text after a \"" + kind + "\" event";
    std::string malformed = "missing or malformed field in a \"" + kind + "\" event";
    if (f.size() < first + fields.size()) return malformed;
    size_t i = 0;
    for (const Field& field : fields) {
      // Read with bounds far wider than any field's, so that a sound number outside its own range
      // is reported by name: a scancode of 99999 is "out of range", while "12x" is malformed.
      if (!Integer(f[first + i], std::numeric_limits<int64_t>::min() / 2,
                   std::numeric_limits<int64_t>::max() / 2, values[i]))
        return malformed;
      if (values[i] < field.lo || values[i] > field.hi) return std::string(field.name) + " out of range";
      ++i;
    }
    return "";
  };
  // Motion fills all five places; a kind with more numbers needs a larger array.
  int64_t v[5] = {};
  std::string why;
  if (kind == "key") {
    if (f.size() < 3 || (f[2] != "down" && f[2] != "up")) return "key direction must be down or up";
    if (!(why = numbers({{"scancode", 0, SDL_NUM_SCANCODES - 1}, {"keycode", kInt32Min, kInt32Max},
                         {"modifier mask", 0, 0xFFFF}, {"repeat flag", 0, 1}}, 3, v))
             .empty())
      return why;
    bool down = f[2] == "down";
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(v[0]);
    e.key.keysym.sym = static_cast<SDL_Keycode>(v[1]);
    e.key.keysym.mod = static_cast<Uint16>(v[2]);
    e.key.repeat = static_cast<Uint8>(v[3]);
    return "";
  }
  if (kind == "text") {
    if (f.size() > 3) return "unexpected text after a \"text\" event";
    if (f.size() < 3) return "missing or malformed field in a \"text\" event";
    e.type = SDL_TEXTINPUT;
    if (!Unhex(f[2], e.text.text, sizeof e.text.text))
      return "text must be lower-case hexadecimal bytes of at most 31 characters";
    return "";
  }
  if (kind == "motion") {
    if (!(why = numbers({{"pointer x", kInt32Min, kInt32Max}, {"pointer y", kInt32Min, kInt32Max},
                         {"pointer movement", -kInt32Max, kInt32Max},
                         {"pointer movement", -kInt32Max, kInt32Max}, {"button mask", 0, kUint32Max}},
                        2, v))
             .empty())
      return why;
    e.type = SDL_MOUSEMOTION;
    e.motion.x = int32_t(v[0]);
    e.motion.y = int32_t(v[1]);
    e.motion.xrel = int32_t(v[2]);
    e.motion.yrel = int32_t(v[3]);
    e.motion.state = uint32_t(v[4]);
    return "";
  }
  if (kind == "button") {
    if (f.size() < 3 || (f[2] != "down" && f[2] != "up")) return "button direction must be down or up";
    if (!(why = numbers({{"mouse button", 1, 255}, {"pointer x", kInt32Min, kInt32Max},
                         {"pointer y", kInt32Min, kInt32Max}, {"click count", 0, 255}}, 3, v)).empty())
      return why;
    bool down = f[2] == "down";
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = static_cast<Uint8>(v[0]);
    e.button.x = int32_t(v[1]);
    e.button.y = int32_t(v[2]);
    e.button.clicks = static_cast<Uint8>(v[3]);
    return "";
  }
  if (kind == "wheel") {
    // Turned-around wheels are negated: the most negative int has no negation.
    if (!(why = numbers({{"wheel movement", -kInt32Max, kInt32Max}, {"wheel movement", -kInt32Max, kInt32Max},
                         {"flipped flag", 0, 1}}, 2, v)).empty())
      return why;
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = int32_t(v[0]);
    e.wheel.y = int32_t(v[1]);
    e.wheel.direction = uint32_t(v[2]);
    return "";
  }
  return "unknown event kind \"" + kind + "\"";
}

// Holds one recording and one replay, which may run together. Events reach Record from the hub,
// and replayed ones leave through DeliverDue, which is driven by reads and presents. The hub calls
// in with its own lock held, so the order is hub first, journal second: no method here may call
// the hub or dispatch an event while holding m_mutex.
class Journal {
 public:
  static Journal& Get() {
    static Journal* j = new Journal();  // outlives every caller of the event path
    return *j;
  }

  bool StartRecording(const std::string& path, std::string* error) {
    // The hub hands the events over, counting reads from here; it is asked
    // before the journal's lock is taken, as it takes its own lock first.
    dinput::Hub::Get().StartFrame(PresentCount());
    std::lock_guard lock(m_mutex);
    // Ends any earlier recording first, so that one is over even if the new file cannot be opened.
    CloseRecording();
    m_out = std::fopen(path.c_str(), "w");
    if (!m_out) {
      Report(error, "cannot write input journal \"" + path + "\": " + std::strerror(errno));
      return false;
    }
    std::fprintf(m_out, "%s %d\n", kMagic, kVersion);
    std::fflush(m_out);
    // Frames are written relative to this count, so the same journal can be replayed from a run
    // that has already presented a different number of frames.
    m_recordBase = PresentCount();
    Install();
    return true;
  }

  bool StartReplay(const std::string& path, std::string* error) {
    std::vector<Entry> entries;
    std::string reason;
    // The whole file is parsed before any state changes, so an unsound journal leaves a running
    // replay as it was.
    if (!Load(path, entries, reason)) {
      Report(error, "input journal \"" + path + "\" cannot be replayed: " + reason);
      return false;
    }
    dinput::Hub::Get().StartFrame(PresentCount());
    std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    m_next = 0;
    m_replayBase = PresentCount();
    // Stays true after the last entry has gone out; only Stop ends the replay, and live keyboard,
    // mouse and text input is held back until then.
    m_replaying = true;
    m_replayingFlag = true;
    Install();
    return true;
  }

  // The filter and the present hook stay installed. With nothing replaying or recording, the
  // filter passes everything and the hook only keeps the hub's position up to date.
  void Stop() {
    std::lock_guard lock(m_mutex);
    CloseRecording();
    m_replaying = false;
    m_replayingFlag = false;
    m_entries.clear();
    m_next = 0;
  }

  bool Active() {
    std::lock_guard lock(m_mutex);
    return m_replaying || m_out;
  }

  bool Replaying() {
    std::lock_guard lock(m_mutex);
    return m_replaying;
  }

  // A keyboard or mouse read is about to happen: anything due goes first.
  void BeforeRead() {
    // The flag mirrors m_replaying so that reads without a replay cost no lock. A stale value does
    // no harm to the replay state, as DeliverDue checks again under the mutex.
    if (m_replayingFlag.load(std::memory_order_relaxed)) DeliverDue();
  }

  // An event the hub takes, at the place of the next read (called under the
  // hub's lock).
  void Record(const SDL_Event& e, dinput::ReadPosition at) {
    if (!IsJournalled(e.type)) return;
    std::lock_guard lock(m_mutex);
    if (!m_out) return;
    // With a base of 100, an event at present 103 after two reads is written as "3.2". A position
    // from before the base would make the subtraction wrap, so such an event goes to place 0.
    bool ours = at.present >= m_recordBase;
    std::string line = Format(Place(ours ? at.present - m_recordBase : 0, ours ? at.reads : 0), e);
    std::fprintf(m_out, "%s\n", line.c_str());
  }

  // Dispatches every journalled event whose place has come: an earlier
  // frame, or this frame at or before the read about to happen.
  void DeliverDue() {
    // Fetched before m_mutex is taken, to keep the lock order, and used for the whole pass.
    dinput::ReadPosition now = dinput::Hub::Get().Position();
    for (;;) {
      SDL_Event e;
      {
        std::lock_guard lock(m_mutex);
        if (!m_replaying || m_next >= m_entries.size()) return;
        const Entry& entry = m_entries[m_next];
        uint64_t frame = m_replayBase + entry.frame;
        // With a base of 100, an entry at "5.2" waits until present 105 has seen two reads and so
        // goes in just before the third. Entries are in order, so the first one not yet due ends
        // the pass. One whose place was passed over is delivered late, not dropped.
        if (frame > now.present || (frame == now.present && entry.read > now.reads)) return;
        e = entry.event;
        // Advanced under the lock and before dispatch, so that another call to DeliverDue cannot
        // send the same entry again.
        ++m_next;
      }
      // Marks the event for Filter, which would otherwise take it for live input and hold it back.
      // The mark is per thread, so live events dispatched on another thread meanwhile are still
      // stopped. The mutex is free by now because the hub's listener calls Record, which locks it.
      t_fromJournal = true;
      DispatchEvent(e);
      t_fromJournal = false;
    }
  }

 private:
  // Called with m_mutex held, which guards m_installed. The hooks capture this, which is sound
  // because the journal is never destroyed.
  void Install() {
    if (m_installed) return;
    m_installed = true;
    SetEventFilter([this](const SDL_Event& e) { return Filter(e); });
    SetPresentHook([this](uint64_t count) {
      // The position must move to the new frame first: DeliverDue then sends the entries due at
      // its read 0 right at the present. DeliverDue takes m_mutex itself, so the lock follows it.
      dinput::Hub::Get().StartFrame(count);
      DeliverDue();
      std::lock_guard lock(m_mutex);
      // Flushing once per present means that a run that crashes keeps the events of its finished
      // frames.
      if (m_out) std::fflush(m_out);
    });
  }

  // Live input does not count during a replay. Recording is the hub's part:
  // it stamps each event where the reads see it.
  bool Filter(const SDL_Event& e) {
    // Other event types, such as window events, pass even during a replay. The thread's mark is
    // tested before Replaying, which spares the lock for replayed events.
    return !IsJournalled(e.type) || t_fromJournal || !Replaying();
  }

  void CloseRecording() {
    if (m_out) std::fclose(m_out);
    m_out = nullptr;
  }

  static bool Load(const std::string& path, std::vector<Entry>& entries, std::string& reason) {
    std::ifstream in(path);
    if (!in) {
      reason = std::string("cannot open it: ") + std::strerror(errno);
      return false;
    }
    return Read(in, entries, reason);
  }

 public:
  static bool Read(std::istream& in, std::vector<Entry>& entries, std::string& reason) {
    std::string line;
    if (!std::getline(in, line)) {
      reason = "the file is empty";
      return false;
    }
    // getline leaves the carriage return of a CRLF file on the line, where it would spoil the last
    // field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> head = Fields(line);
    int64_t version = 0;
    // The bounds only decide which message appears: version 3 gets as far as the check below and
    // is called unsupported, while -1 or 1001 is not taken for a journal header at all.
    if (head.size() != 2 || head[0] != kMagic || !Integer(head[1], 0, 1000, version)) {
      reason = "line 1: not an input journal (expected \"KIVJOURNAL 2\")";
      return false;
    }
    if (version < 1 || version > kVersion) {
      reason = "line 1: journal version " + std::to_string(version) +
               " is not supported (this build reads versions 1 and 2)";
      return false;
    }
    Entry last;
    // Blank lines and those starting with # are skipped but counted, so the number in a message
    // matches the one an editor shows.
    for (int n = 2; std::getline(in, line); ++n) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      Entry e;
      std::string why = ParseLine(line, version, e);
      // DeliverDue relies on this order, as it stops at the first entry not yet due. Equal places
      // are fine and keep their file order; "3.2" followed by "3.1", or by a plain "3", is
      // refused.
      if (why.empty() && (e.frame < last.frame || (e.frame == last.frame && e.read < last.read)))
        why = "frames must not go backwards";
      if (!why.empty()) {
        reason = "line " + std::to_string(n) + ": " + why;
        return false;
      }
      last = e;
      entries.push_back(e);
    }
    return true;
  }

 private:

  // Always writes to stderr, so a failure shows even for callers that pass a null error, as the
  // start from the environment does.
  static void Report(std::string* error, const std::string& message) {
    std::fprintf(stderr, "kiv: %s\n", message.c_str());
    if (error) *error = message;
  }

  std::mutex m_mutex;
  std::FILE* m_out = nullptr;
  uint64_t m_recordBase = 0;
  bool m_replaying = false;
  std::vector<Entry> m_entries;
  size_t m_next = 0;
  uint64_t m_replayBase = 0;
  bool m_installed = false;
  std::atomic<bool> m_replayingFlag{false};
  static thread_local bool t_fromJournal;
};

thread_local bool Journal::t_fromJournal = false;

}  // namespace

void StartInputJournalFromEnvironment() {
  // Reached from the event path and from DirectInput8Create; only the first
  // call counts.
  static std::once_flag once;
  std::call_once(once, [] {
    const char* replay = std::getenv("KIV_REPLAY");
    const char* record = std::getenv("KIV_RECORD");
    // With both variables set, the replay starts first and the recording takes down the replayed
    // events as they pass through the hub. An empty variable counts as unset, and a failed start
    // is reported without stopping the run.
    if (replay && *replay) Journal::Get().StartReplay(replay, nullptr);
    if (record && *record) Journal::Get().StartRecording(record, nullptr);
  });
}

bool InputReplayActive() { return Journal::Get().Replaying(); }
bool InputJournalActive() { return Journal::Get().Active(); }

namespace dinput {
// Either pointer may be null. On failure the count is 0, even if sound lines came before the bad
// one; on success the reason is set to an empty string.
bool ReadJournalText(const std::string& text, size_t* events, std::string* reason) {
  std::istringstream in(text);
  std::vector<Entry> entries;
  std::string why;
  bool ok = Journal::Read(in, entries, why);
  if (events) *events = ok ? entries.size() : 0;
  if (reason) *reason = why;
  return ok;
}

void JournalBeforeRead() { Journal::Get().BeforeRead(); }
void JournalRecord(const SDL_Event& e, ReadPosition at) { Journal::Get().Record(e, at); }
}  // namespace dinput

}  // namespace kiv::platform

namespace kiv::automation {

bool StartInputRecording(const std::string& path, std::string* error) {
  return platform::Journal::Get().StartRecording(path, error);
}

bool StartInputReplay(const std::string& path, std::string* error) {
  if (!platform::Journal::Get().StartReplay(path, error)) return false;
  // Sends the events at place 0 now instead of at the next read or present, so the state already
  // includes them when this returns. StartReplay has released its lock by then, which DeliverDue
  // needs.
  platform::Journal::Get().DeliverDue();
  return true;
}

void StopInputJournal() { platform::Journal::Get().Stop(); }

bool InputReplayActive() { return platform::InputReplayActive(); }

}  // namespace kiv::automation
