// The input journal: records the keyboard, mouse and text events a run
// receives, each with the frame it arrived in, and replays them at the same
// frames. The file format is described in docs/input-journal.md.
#include <kiv/platform/automation/input.h>

#include "dinput_internal.h"
#include "sdl_platform.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::platform {
namespace {

constexpr const char* kMagic = "KIVJOURNAL";
constexpr int kVersion = 1;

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

std::string Hex(const char* s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    out += digits[*p >> 4];
    out += digits[*p & 15];
  }
  return out.empty() ? "-" : out;
}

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

std::string Format(uint64_t frame, const SDL_Event& e) {
  char buf[160];
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      std::snprintf(buf, sizeof buf, "%" PRIu64 " key %s %d %d %u %u", frame,
                    e.type == SDL_KEYDOWN ? "down" : "up", static_cast<int>(e.key.keysym.scancode),
                    static_cast<int>(e.key.keysym.sym), static_cast<unsigned>(e.key.keysym.mod),
                    static_cast<unsigned>(e.key.repeat));
      return buf;
    case SDL_TEXTINPUT:
      return std::to_string(frame) + " text " + Hex(e.text.text);
    case SDL_MOUSEMOTION:
      std::snprintf(buf, sizeof buf, "%" PRIu64 " motion %d %d %d %d %u", frame, e.motion.x,
                    e.motion.y, e.motion.xrel, e.motion.yrel, e.motion.state);
      return buf;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      std::snprintf(buf, sizeof buf, "%" PRIu64 " button %s %u %d %d %u", frame,
                    e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up",
                    static_cast<unsigned>(e.button.button), e.button.x, e.button.y,
                    static_cast<unsigned>(e.button.clicks));
      return buf;
    default:  // SDL_MOUSEWHEEL
      std::snprintf(buf, sizeof buf, "%" PRIu64 " wheel %d %d %u", frame, e.wheel.x, e.wheel.y,
                    e.wheel.direction);
      return buf;
  }
}

struct Entry {
  uint64_t frame;
  SDL_Event event;
};

// Parses one event line; an empty string when it is sound, else the reason.
std::string ParseLine(const std::string& line, Entry& out) {
  std::istringstream in(line);
  std::string kind;
  // The stream would take "-1" as a huge count; a frame is digits only.
  if (line.empty() || line[0] < '0' || line[0] > '9' || !(in >> out.frame >> kind))
    return "expected a frame number and an event kind";
  SDL_Event& e = out.event;
  std::memset(&e, 0, sizeof e);
  auto done = [&]() -> std::string {
    std::string rest;
    if (in.fail()) return "missing or malformed field in a \"" + kind + "\" event";
    if (in >> rest) return "unexpected text after a \"" + kind + "\" event";
    return "";
  };
  if (kind == "key") {
    std::string dir;
    int sc = 0, sym = 0;
    unsigned mod = 0, rep = 0;
    in >> dir >> sc >> sym >> mod >> rep;
    if (dir != "down" && dir != "up") return "key direction must be down or up";
    if (!in.fail() && (sc < 0 || sc >= SDL_NUM_SCANCODES)) return "scancode out of range";
    e.type = dir == "down" ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = dir == "down" ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(sc);
    e.key.keysym.sym = sym;
    e.key.keysym.mod = static_cast<Uint16>(mod);
    e.key.repeat = static_cast<Uint8>(rep != 0);
    return done();
  }
  if (kind == "text") {
    std::string hex;
    in >> hex;
    e.type = SDL_TEXTINPUT;
    if (!in.fail() && !Unhex(hex, e.text.text, sizeof e.text.text))
      return "text must be lower-case hexadecimal bytes of at most 31 characters";
    return done();
  }
  if (kind == "motion") {
    e.type = SDL_MOUSEMOTION;
    in >> e.motion.x >> e.motion.y >> e.motion.xrel >> e.motion.yrel >> e.motion.state;
    return done();
  }
  if (kind == "button") {
    std::string dir;
    unsigned button = 0, clicks = 0;
    in >> dir >> button >> e.button.x >> e.button.y >> clicks;
    if (dir != "down" && dir != "up") return "button direction must be down or up";
    if (!in.fail() && (button < 1 || button > 255)) return "mouse button out of range";
    e.type = dir == "down" ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.state = dir == "down" ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = static_cast<Uint8>(button);
    e.button.clicks = static_cast<Uint8>(clicks);
    return done();
  }
  if (kind == "wheel") {
    e.type = SDL_MOUSEWHEEL;
    in >> e.wheel.x >> e.wheel.y >> e.wheel.direction;
    return done();
  }
  return "unknown event kind \"" + kind + "\"";
}

class Journal {
 public:
  static Journal& Get() {
    static Journal* j = new Journal();  // outlives every caller of the event path
    return *j;
  }

  bool StartRecording(const std::string& path, std::string* error) {
    std::lock_guard lock(m_mutex);
    CloseRecording();
    m_out = std::fopen(path.c_str(), "w");
    if (!m_out) {
      Report(error, "cannot write input journal \"" + path + "\": " + std::strerror(errno));
      return false;
    }
    std::fprintf(m_out, "%s %d\n", kMagic, kVersion);
    std::fflush(m_out);
    m_recordBase = PresentCount();
    m_readSincePresent = false;
    Install();
    return true;
  }

  bool StartReplay(const std::string& path, std::string* error) {
    std::vector<Entry> entries;
    std::string reason;
    if (!Load(path, entries, reason)) {
      Report(error, "input journal \"" + path + "\" cannot be replayed: " + reason);
      return false;
    }
    std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    m_next = 0;
    m_replayBase = PresentCount();
    m_replaying = true;
    m_replayingFlag = true;
    Install();
    return true;
  }

  void Stop() {
    std::lock_guard lock(m_mutex);
    CloseRecording();
    m_replaying = false;
    m_replayingFlag = false;
    m_entries.clear();
    m_next = 0;
  }

  bool Replaying() {
    std::lock_guard lock(m_mutex);
    return m_replaying;
  }

  // A keyboard or mouse read is about to happen: anything due goes first.
  void BeforeRead() {
    if (m_replayingFlag.load(std::memory_order_relaxed)) DeliverDue();
  }
  // Events arriving from now on are seen by the next frame's update.
  void AfterRead() { m_readSincePresent.store(true, std::memory_order_relaxed); }

  // Dispatches every journalled event whose frame has come.
  void DeliverDue() {
    for (;;) {
      SDL_Event e;
      {
        std::lock_guard lock(m_mutex);
        if (!m_replaying || m_next >= m_entries.size()) return;
        const Entry& entry = m_entries[m_next];
        if (m_replayBase + entry.frame > PresentCount()) return;
        e = entry.event;
        ++m_next;
      }
      t_fromJournal = true;
      DispatchEvent(e);
      t_fromJournal = false;
    }
  }

 private:
  void Install() {
    if (m_installed) return;
    m_installed = true;
    SetEventFilter([this](const SDL_Event& e) { return Filter(e); });
    SetPresentHook([this](uint64_t) {
      m_readSincePresent = false;
      DeliverDue();
      std::lock_guard lock(m_mutex);
      if (m_out) std::fflush(m_out);
    });
  }

  bool Filter(const SDL_Event& e) {
    if (!IsJournalled(e.type)) return true;
    if (!t_fromJournal) {
      if (Replaying()) return false;  // live input does not count during replay
    }
    std::lock_guard lock(m_mutex);
    if (m_out) {
      // The frame is the one whose input update first sees the event: after
      // this frame's read it belongs to the next one.
      uint64_t frame = PresentCount() - m_recordBase + (m_readSincePresent ? 1 : 0);
      std::string line = Format(frame, e);
      std::fprintf(m_out, "%s\n", line.c_str());
    }
    return true;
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
    std::string line;
    if (!std::getline(in, line)) {
      reason = "the file is empty";
      return false;
    }
    std::istringstream head(line);
    std::string magic;
    int version = 0;
    if (!(head >> magic >> version) || magic != kMagic) {
      reason = "line 1: not an input journal (expected \"KIVJOURNAL 1\")";
      return false;
    }
    if (version != kVersion) {
      reason = "line 1: journal version " + std::to_string(version) + " is not supported (this build reads version 1)";
      return false;
    }
    uint64_t lastFrame = 0;
    for (int n = 2; std::getline(in, line); ++n) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      Entry e;
      std::string why = ParseLine(line, e);
      if (why.empty() && e.frame < lastFrame) why = "frames must not go backwards";
      if (!why.empty()) {
        reason = "line " + std::to_string(n) + ": " + why;
        return false;
      }
      lastFrame = e.frame;
      entries.push_back(e);
    }
    return true;
  }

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
  std::atomic<bool> m_readSincePresent{false};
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
    if (replay && *replay) Journal::Get().StartReplay(replay, nullptr);
    if (record && *record) Journal::Get().StartRecording(record, nullptr);
  });
}

bool InputReplayActive() { return Journal::Get().Replaying(); }

namespace dinput {
void JournalBeforeRead() { Journal::Get().BeforeRead(); }
void JournalAfterRead() { Journal::Get().AfterRead(); }
}  // namespace dinput

}  // namespace kiv::platform

namespace kiv::automation {

bool StartInputRecording(const std::string& path, std::string* error) {
  return platform::Journal::Get().StartRecording(path, error);
}

bool StartInputReplay(const std::string& path, std::string* error) {
  if (!platform::Journal::Get().StartReplay(path, error)) return false;
  platform::Journal::Get().DeliverDue();
  return true;
}

void StopInputJournal() { platform::Journal::Get().Stop(); }

bool InputReplayActive() { return platform::InputReplayActive(); }

}  // namespace kiv::automation
