// Star catcher: steer the ship with the arrow keys (or a joystick) and catch
// the falling stars, or click them; a chime sounds for each one caught over the
// background music (Ogg, or the MIDI tune with --music midi or where the Ogg
// cannot be played), and M mutes and unmutes. Escape quits.
//
// Without a display (or with KIV_HEADLESS=1 or --headless) the game plays
// itself for --frames N frames (300 by default), steering by injected key
// presses, and writes screenshots to --out DIR (every --every K frames and the
// last one); it prints the folder and a summary line when it ends. With
// --joystick it steers a virtual joystick instead of the keys. --fps F changes
// the target frame rate (60). --click-star N clicks, at frame N, on the star
// nearest the ship's line; --click-sky N on the point of the sky farthest from
// every star (each may be given more than once).
#include <kivlib.h>
#include <kiv/platform/automation.h>
#include <kiv/frame/game_frame.h>
#include <kiv/text/text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr float kShipY = 404;
constexpr float kShipSpeed = 5;
constexpr int kStarCount = 7;
constexpr float kCatchDistance = 30;
// The title fades in over the first frames of every cycle and out from the
// middle of it.
constexpr int kTitleCycle = 240;
constexpr int kTitleSpeed = 6;
// Frames each cell of a star's twinkle is shown.
constexpr int kTwinkleFrames = 4;

struct Options {
  bool headless = false;
  bool joystick = false;
  int frames = 300;
  int every = 60;
  int fps = 60;
  std::string outDir = "demo-shots";
  std::string music = "ogg";  // ogg, midi or none
  // Frames of the scripted clicks, on a star and on the empty sky.
  std::vector<int> starClicks, skyClicks;
};

struct Star {
  float x = 0, y = 0, speed = 0, angle = 0, spin = 0, phase = 0;
  int twinkleDelay = 0;  // frames to the next cell of its twinkle
};

struct Burst {
  float x = 0, y = 0;
  int age = 0;
};

// An image layer that draws in a blend mode of its own, so that it looks the
// same drawn with the scene or alone (as the pixel hit test draws it).
class BlendedImageLayer : public CKivImageLayer {
 public:
  BlendedImageLayer(CKivGraphicManager* gd, CKivImage* image, DWORD alphaMode)
      : CKivImageLayer(image), m_gd(gd), m_alphaMode(alphaMode) {}
  void Draw(float x, float y, const RECT* src, unsigned long color, float sx, float sy, float cx,
            float cy, float angle) override {
    m_gd->SetAlphaMode(m_alphaMode);
    CKivImageLayer::Draw(x, y, src, color, sx, sy, cx, cy, angle);
  }

 private:
  CKivGraphicManager* m_gd;
  DWORD m_alphaMode;
};

// A star: the current cell of its twinkle, translucent, placed by its middle
// like the other layers (the animator places a cell by its top-left corner).
class TwinkleLayer : public CKivLayerBase4 {
 public:
  TwinkleLayer(CKivGraphicManager* gd, CKivImageAnimator* twinkle, int cell)
      : m_gd(gd), m_twinkle(twinkle), m_cell(cell) {}
  void Draw(float x, float y, const RECT*, unsigned long color, float sx, float sy, float cx,
            float cy, float angle) override {
    m_gd->SetAlphaMode(KIV_ALPHA_OPT_TRANSLUCENT);
    m_twinkle->Draw(x - float(m_cell) * sx / 2, y - float(m_cell) * sy / 2, D3DCOLOR(color), sx,
                    sy, cx, cy, angle);
  }

 private:
  CKivGraphicManager* m_gd;
  CKivImageAnimator* m_twinkle;
  int m_cell;
};

// A line of text the game changes as it goes (the score).
class LiveTextLayer : public CKivTextLayer {
 public:
  LiveTextLayer(CKivText* text, DWORD option) : CKivTextLayer(text, "", false) { SetOption(option); }
  void SetText(const char* str) { m_str = str; }
};

// A cell of a sprite sheet drawn by its name, at the entry's place and scale.
class TipLayer : public CKivLayerBase4 {
 public:
  TipLayer(CKivGraphicManager* gd, CKivImageTips* sheet, const char* name)
      : m_gd(gd), m_sheet(sheet), m_name(name) {}
  void Draw(float x, float y, const RECT*, unsigned long color, float sx, float sy, float, float,
            float) override {
    m_gd->SetAlphaMode(KIV_ALPHA_OPT_TRANSLUCENT);
    m_sheet->Draw(m_name.c_str(), x, y, sx, sy, D3DCOLOR(color));
  }

 private:
  CKivGraphicManager* m_gd;
  CKivImageTips* m_sheet;
  std::string m_name;
};

// A layer the game draws itself (the glows added onto the sky, the title's
// fade).
class DrawnLayer : public CKivLayerBase4 {
 public:
  explicit DrawnLayer(std::function<void()> draw) : m_draw(std::move(draw)) {}
  void Draw(float, float, const RECT*, unsigned long, float, float, float, float, float) override {
    m_draw();
  }

 private:
  std::function<void()> m_draw;
};

bool EnvHeadless() {
  const char* h = std::getenv("KIV_HEADLESS");
  if (h && *h && std::strcmp(h, "0") != 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !((x && *x) || (w && *w));
}

// The folder of the running program, where the build put the assets.
std::string AssetDir() {
  if (const char* dir = std::getenv("KIV_DEMO_ASSETS")) return std::string(dir) + "/";
  char path[1024] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string exe(path, n);
  size_t slash = exe.find_last_of("/\\");
  return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/assets/";
}

class StarCatcher : public CKivEzGameFrame {
 public:
  StarCatcher(const Options& options, kiv::automation::VirtualJoystick* pad)
      : m_options(options), m_pad(pad), m_rng(20261222) {}

  static DWORD WINAPI MainMethod(LPVOID self) {
    static_cast<StarCatcher*>(self)->Run();
    return 0;
  }

  int Score() const { return m_score; }
  int ClickCatches() const { return m_clickCatches; }
  int Frames() const { return m_frame; }
  float ShipMinX() const { return m_shipMinX; }
  float ShipMaxX() const { return m_shipMaxX; }

 protected:
  void OnGraphicInitializeEnded() override {
    std::string dir = AssetDir();
    m_sky.Create(&grp, (dir + "sky.png").c_str(), 0, 0);
    m_ship.Create(&grp, (dir + "ship.png").c_str(), 0, 0);
    m_glow.Create(&grp, (dir + "glow.png").c_str(), 0, 0);
    m_panel.Create(&grp, (dir + "panel.png").c_str(), 0, 0);
    m_titleImage.Create(&grp, (dir + "title.png").c_str(), 0, 0);
    for (CKivImage* image : {&m_ship, &m_glow}) image->EnableCenterDraw();
    // The stars come from one sheet: the sheet reader names its cells, and
    // each star twinkles over them through an animator of its own (the sheet
    // itself is loaded once for all of them).
    m_sheet.Load((dir + "stars.ini").c_str());
    m_cell = m_sheet.GetTipWidth("star0");
    m_twinkles.resize(kStarCount);
    for (int i = 0; i < kStarCount; ++i) {
      m_twinkles[size_t(i)].Load((dir + "stars.png").c_str(), m_cell, m_sheet.GetTipHeight("star0"), 0);
      m_twinkles[size_t(i)].DisableAutoCountUp();
      m_twinkles[size_t(i)].SetCounter(i * 3);
    }
    int titleX = (kWidth - int(m_titleImage.GetBmpWidth())) / 2;
    m_titleFader.Setup(&m_titleImage, kTitleSpeed, titleX, 150, nullptr, 0x00FFFFFF);
  }

 private:
  void Run() {
    m_title.InitAndCreate(&grp, 20);
    m_body.InitAndCreate(&grp, 14);
    StartSound();
    SetFps(m_options.fps);
    SetFpsShow(1);
    EnableEscEnd();
    if (input.GetJoyCount() > 0) input.SetJoyStickInfo(0, 32767, 32767, 12000);
    for (int i = 0; i < kStarCount; ++i) m_stars.push_back(NewStar(-float(i) * 70));
    BuildScene();
    StartMusic();
    do {
      if (m_options.headless) {
        Autopilot();
        ScriptClicks();
      }
      Update();
      Draw();
      ++m_frame;
      if (m_options.headless && m_frame >= m_options.frames) {
        // The last frame is ended by Escape, the way a player would.
        kiv::automation::PressDik(DIK_ESCAPE, GetWindowHandle());
      }
    } while (DoFrameEnd());
    StopMusic();
  }

  // The music fades in at the start and loops after its intro; without the
  // plug-in or the file the game plays on in silence.
  void StartMusic() {
    if (m_options.music == "ogg") StartOgg();
    if (!m_hasMusic && m_options.music != "none" && m_haveTune) {
      m_audio.LoopPlaySegment("tune", DMUS_SEG_REPEAT_INFINITE);
      m_tuneIsMusic = true;
    }
  }

  void StartOgg() {
    try {
      m_music.Load((AssetDir() + "music.ogg").c_str());
      m_music.FadeIn(1500);
      m_music.Play(-1);
      m_hasMusic = true;
    } catch (const RokCommonException& e) {
      g_debugLog.Print("no music: %s", e.szMsg);
      m_music.Disable();
    }
  }

  void StopMusic() {
    if (!m_hasMusic) return;
    const int fadeMs = 600;
    m_music.FadeOut(fadeMs);
    Sleep(fadeMs);
    m_music.Release();
  }

  Star NewStar(float y) {
    std::uniform_real_distribution<float> x(24, kWidth - 24), speed(1.6f, 3.4f), spin(-4, 4),
        phase(0, 6.28f);
    Star s;
    s.x = x(m_rng);
    s.y = y - 20;
    s.speed = speed(m_rng);
    s.spin = spin(m_rng);
    s.phase = phase(m_rng);
    return s;
  }

  bool Held(const char* key, const char* joyDirection) {
    if (input.IsOn(key)) return true;
    if (input.GetJoyCount() > 0) return input.IsOn(joyDirection) != 0;
    return false;
  }

  // The scene, bottom to top: sky, glows, stars, the title, ship, the panel
  // and its two lines, the score and its star. The stars are also in a list
  // of their own, so that a click asks only them what lies under it.
  void BuildScene() {
    m_scene.Init(&grp);
    m_picks.Init(&grp);
    m_skyLayer.emplace(&grp, &m_sky, KIV_ALPHA_OPT_NONE);
    m_scene.SetCenter(m_scene.PushBack(&*m_skyLayer), 0, 0);
    m_scene.PushBack(&m_glowLayer);
    m_starLayers.reserve(kStarCount);
    for (int i = 0; i < kStarCount; ++i) {
      m_starLayers.emplace_back(&grp, &m_twinkles[size_t(i)], m_cell);
      m_starEntries.push_back(m_scene.PushBack(&m_starLayers.back()));
      m_starPicks.push_back(m_picks.PushBack(&m_starLayers.back()));
      m_picks.SetUserParam(m_starPicks.back(), i);
    }
    m_scene.PushBack(&m_titleLayer);
    m_shipLayer.emplace(&grp, &m_ship, KIV_ALPHA_OPT_TRANSLUCENT);
    m_shipEntry = m_scene.PushBack(&*m_shipLayer, false, m_shipX, kShipY);
    // A tinted, half-transparent band for the texts.
    m_panelLayer.emplace(&grp, &m_panel, KIV_ALPHA_OPT_TRANSLUCENT);
    m_scene.SetCenter(m_scene.PushBack(&*m_panelLayer, false, 0, 432, 1, 0x80304890,
                                       kWidth / 8.0f, 48 / 8.0f),
                      0, 0);
    m_lines[0].emplace(&m_body, "星をつかまえよう！ ← → で移動、Esc で終了", false);
    m_lines[1].emplace(&m_body, "Catch the falling stars with the arrow keys or a click; M mutes.", false);
    m_scene.PushBack(&*m_lines[0], false, 12, 438, 1, 0xFFFFFFFF);
    m_scene.PushBack(&*m_lines[1], false, 12, 458, 1, 0xFFB8D8FF);
    m_scoreLine.emplace(&m_title, DWORD(DT_RIGHT));
    m_scene.PushBack(&*m_scoreLine, false, kWidth - 12, 8, 1, 0xFFFFE070);
    // The score's star is a cell of the sheet, drawn by its name.
    m_scoreStar.emplace(&grp, &m_sheet, "star4");
    m_scene.PushBack(&*m_scoreStar, false, kWidth - 126, 7, 1, 0xFFFFFFFF, 0.75f, 0.75f);
  }

  // A star under a click is caught, found by the pixels it was last drawn with.
  void CatchClicked() {
    if (!input.m_mouse.IsOnDownLeftButton()) return;
    POINT at = input.m_mouse.GetCursorPos();
    if (at.x < 0 || at.y < 0 || at.x >= kWidth || at.y >= kHeight) return;
    auto hit = m_picks.HitTest3(at.x, at.y);
    if (hit == m_picks.end()) return;
    Star& s = m_stars[m_picks.GetUserParam(hit)];
    g_debugLog.Print("star caught by a click at (%ld, %ld)", long(at.x), long(at.y));
    ++m_score;
    if (m_haveChime) m_audio.Play("catch");
    ++m_clickCatches;
    m_bursts.push_back({s.x, s.y, 0});
    s = NewStar(0);
  }

  // Sound is a pleasure, not a need: what cannot be loaded is left out and
  // the game plays on (without a sound device it plays to a null output).
  void StartSound() {
    try {
      m_audio.Init(AssetDir().c_str());
      m_audio.Load("catch.wav", "catch");
      m_haveChime = true;
      m_audio.Load("tune.mid", "tune");
      m_haveTune = true;
    } catch (const RokCommonException& e) {
      std::fprintf(stderr, "kiv-demo: some sound is left out: %s\n", e.szMsg);
    }
  }

  // M mutes the game and unmutes it; the tune starts again from its top.
  void MuteKey() {
    bool down = input.IsOn("KBD-M") != 0;
    if (down && !m_muteKeyDown) {
      m_muted = !m_muted;
      if (m_muted) {
        if (m_tuneIsMusic) m_audio.Stop("tune");
        m_audio.Disable();
        if (m_hasMusic) m_music.Pause();
      } else {
        m_audio.Enable();
        if (m_tuneIsMusic) m_audio.LoopPlaySegment("tune", DMUS_SEG_REPEAT_INFINITE);
        if (m_hasMusic) m_music.Play(-1);
      }
    }
    m_muteKeyDown = down;
  }


  void Update() {
    MuteKey();
    CatchClicked();
    if (Held("KBD-LEFT", "JOY0-LEFT")) m_shipX -= kShipSpeed;
    if (Held("KBD-RIGHT", "JOY0-RIGHT")) m_shipX += kShipSpeed;
    m_shipX = std::clamp(m_shipX, 24.0f, kWidth - 24.0f);
    m_shipMinX = std::min(m_shipMinX, m_shipX);
    m_shipMaxX = std::max(m_shipMaxX, m_shipX);

    if (m_frame % kTitleCycle == 0) m_titleFader.FadeIn();
    if (m_frame % kTitleCycle == kTitleCycle / 2) m_titleFader.FadeOut();
    for (size_t i = 0; i < m_stars.size(); ++i) {
      Star& s = m_stars[i];
      if (++s.twinkleDelay >= kTwinkleFrames) {
        s.twinkleDelay = 0;
        m_twinkles[i].CountUp();
      }
    }
    for (Star& s : m_stars) {
      s.y += s.speed;
      s.angle += s.spin;
      if (std::hypot(s.x - m_shipX, s.y - kShipY) < kCatchDistance) {
        ++m_score;
        if (m_haveChime) m_audio.Play("catch");
        m_bursts.push_back({s.x, s.y, 0});
        s = NewStar(0);
      } else if (s.y > kHeight + 24) {
        s = NewStar(0);
      }
    }
    for (Burst& b : m_bursts) ++b.age;
    std::erase_if(m_bursts, [](const Burst& b) { return b.age > 24; });
  }

  void Draw() {
    for (size_t i = 0; i < m_stars.size(); ++i) {
      // Stars twinkle, turn about their middle and breathe in size.
      const Star& st = m_stars[i];
      float scale = 1.0f + 0.25f * std::sin(float(m_frame) * 0.08f + st.phase);
      for (auto [list, entry] : {std::pair{&m_scene, m_starEntries[i]}, {&m_picks, m_starPicks[i]}})
        list->SetParam(entry, st.x, st.y, 1, 0xFFFFFFFF, scale, scale, st.angle);
    }
    m_scene.SetPos(m_shipEntry, m_shipX, kShipY);
    char score[64];
    std::snprintf(score, sizeof score, "SCORE %d", m_score);
    m_scoreLine->SetText(score);
    m_scene.DrawAll();
  }

  // Glow is added onto what lies beneath: halos round the stars, the engine
  // flame and the flashes of caught stars.
  void DrawGlows() {
    grp.SetAlphaMode(KIV_ALPHA_OPT_ADD);
    for (const Star& s : m_stars) m_glow.Draw(s.x, s.y, nullptr, 0xFFA08030, 1.3f, 1.3f, 0.5f, 0.5f, 0);
    float flicker = 0.8f + 0.2f * std::sin(float(m_frame) * 0.7f);
    m_glow.Draw(m_shipX, kShipY + 26, nullptr, 0xFFC06020, 0.5f * flicker, 0.7f * flicker, 0.5f,
                0.5f, 0);
    for (const Burst& b : m_bursts) {
      float t = float(b.age) / 24.0f;
      DWORD level = DWORD(255 * (1 - t));
      m_glow.Draw(b.x, b.y, nullptr, 0xFF000000 | (level << 16) | (level << 8) | (level / 3),
                  1 + 2 * t, 1 + 2 * t, 0.5f, 0.5f, 0);
    }
  }

  // Steers for the star that will reach the ship's line first among those it
  // can still get under in time, by key presses that go the same way a
  // player's do.
  void Autopilot() {
    const Star* target = nullptr;
    float soonest = 0;
    for (const Star& s : m_stars) {
      if (s.y >= kShipY || s.y <= 0) continue;
      float framesLeft = (kShipY - s.y) / s.speed;
      bool reachable = std::abs(s.x - m_shipX) - kCatchDistance / 2 <= framesLeft * kShipSpeed;
      if (reachable && (!target || framesLeft < soonest)) {
        target = &s;
        soonest = framesLeft;
      }
    }
    int want = 0;
    if (target && target->x < m_shipX - 3) want = -1;
    if (target && target->x > m_shipX + 3) want = 1;
    if (want == m_steer) return;
    int was = m_steer;
    m_steer = want;
    if (m_pad) {
      m_pad->SetAxis(0, want < 0 ? -32768 : want > 0 ? 32767 : 0);
      return;
    }
    HWND hWnd = GetWindowHandle();
    if (was == -1) kiv::automation::ReleaseDik(DIK_LEFT, hWnd);
    if (was == 1) kiv::automation::ReleaseDik(DIK_RIGHT, hWnd);
    if (want == -1) kiv::automation::PressDik(DIK_LEFT, hWnd);
    if (want == 1) kiv::automation::PressDik(DIK_RIGHT, hWnd);
  }

  // The scripted clicks: the pointer goes to the point and the left button
  // goes down in one frame and up in the next, as a quick click does. The
  // game sees the press at its next frame, when the stars have fallen once
  // more, so a star is aimed at where it will be drawn then.
  void ScriptClicks() {
    HWND hWnd = GetWindowHandle();
    auto has = [this](const std::vector<int>& frames) {
      return std::find(frames.begin(), frames.end(), m_frame) != frames.end();
    };
    if (m_clickUp) {
      kiv::automation::InjectMouseButton(hWnd, 1, false, m_clickUp->x, m_clickUp->y);
      m_clickUp.reset();
    }
    std::optional<POINT> at;
    if (has(m_options.starClicks)) at = StarToClick();
    if (!at && has(m_options.skyClicks)) at = EmptySky();
    if (!at) return;
    std::printf("kiv-demo: click at (%ld, %ld) on frame %d\n", long(at->x), long(at->y), m_frame);
    kiv::automation::InjectMouseMove(hWnd, at->x, at->y);
    kiv::automation::InjectMouseButton(hWnd, 1, true, at->x, at->y);
    m_clickUp = at;
  }

  // The middle of the star nearest the ship's line among those wholly on the
  // screen and above it, one fall ahead.
  std::optional<POINT> StarToClick() const {
    const Star* best = nullptr;
    for (const Star& s : m_stars) {
      float next = s.y + s.speed;
      if (next < 40 || next > kShipY - 60) continue;
      if (!best || s.y > best->y) best = &s;
    }
    if (!best) return std::nullopt;
    return POINT{LONG(std::lround(best->x)), LONG(std::lround(best->y + best->speed))};
  }

  // The point of a coarse grid over the sky, above the ship, farthest from
  // every star where the stars will be drawn next.
  POINT EmptySky() const {
    POINT best{kWidth / 2, 60};
    float bestDistance = -1;
    for (int y = 40; y < int(kShipY) - 40; y += 8)
      for (int x = 16; x < kWidth - 16; x += 8) {
        float nearest = 1e9f;
        for (const Star& s : m_stars)
          nearest = std::min(nearest, std::hypot(float(x) - s.x, float(y) - (s.y + s.speed)));
        if (nearest > bestDistance) {
          bestDistance = nearest;
          best = POINT{x, y};
        }
      }
    return best;
  }

  Options m_options;
  kiv::automation::VirtualJoystick* m_pad;
  std::mt19937 m_rng;
  CKivImage m_sky, m_ship, m_glow, m_panel, m_titleImage;
  CKivImageTips m_sheet;
  std::vector<CKivImageAnimator> m_twinkles;  // one per star, by index
  int m_cell = 32;
  CKivImageFader m_titleFader;
  CKivOgg m_music;
  bool m_hasMusic = false;
  CKivText m_title, m_body;
  CKivAudio m_audio;
  bool m_haveChime = false, m_haveTune = false, m_tuneIsMusic = false, m_muted = false, m_muteKeyDown = false;
  std::vector<Star> m_stars;
  std::vector<Burst> m_bursts;
  CKivLayers4 m_scene, m_picks;
  std::optional<BlendedImageLayer> m_skyLayer, m_shipLayer, m_panelLayer;
  std::vector<TwinkleLayer> m_starLayers;
  DrawnLayer m_glowLayer{[this] { DrawGlows(); }};
  DrawnLayer m_titleLayer{[this] {
    grp.SetAlphaMode(KIV_ALPHA_OPT_TRANSLUCENT);
    m_titleFader.DoDraw();
  }};
  std::optional<CKivTextLayer> m_lines[2];
  std::optional<LiveTextLayer> m_scoreLine;
  std::optional<TipLayer> m_scoreStar;
  std::vector<CKivLayers4::iterator> m_starEntries, m_starPicks;
  CKivLayers4::iterator m_shipEntry;
  float m_shipX = kWidth / 2.0f;
  float m_shipMinX = kWidth / 2.0f;
  float m_shipMaxX = kWidth / 2.0f;
  int m_score = 0;
  int m_clickCatches = 0;
  std::optional<POINT> m_clickUp;  // where the button of a scripted click goes up
  int m_frame = 0;
  int m_steer = 0;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--headless") {
      options->headless = true;
    } else if (arg == "--joystick") {
      options->joystick = true;
    } else if (arg == "--frames" && hasValue) {
      options->frames = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--every" && hasValue) {
      options->every = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--fps" && hasValue) {
      options->fps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--out" && hasValue) {
      options->outDir = argv[++i];
    } else if (arg == "--music" && hasValue &&
               (!std::strcmp(argv[i + 1], "ogg") || !std::strcmp(argv[i + 1], "midi") ||
                !std::strcmp(argv[i + 1], "none"))) {
      options->music = argv[++i];
    } else if (arg == "--click-star" && hasValue) {
      options->starClicks.push_back(std::atoi(argv[++i]));
    } else if (arg == "--click-sky" && hasValue) {
      options->skyClicks.push_back(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: kiv-demo [--headless] [--joystick] [--frames N] [--every K] [--fps F] [--out DIR]\n"
                   "                [--music ogg|midi|none] [--click-star N] [--click-sky N]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (options.headless) {
    setenv("KIV_HEADLESS", "1", 1);
  } else {
    options.headless = EnvHeadless();
  }
  if (options.headless) {
    std::error_code error;
    std::filesystem::create_directories(options.outDir, error);
    if (error) {
      std::fprintf(stderr, "kiv-demo: cannot make %s: %s\n", options.outDir.c_str(),
                   error.message().c_str());
      return 1;
    }
    kiv::automation::SetCaptureDir(options.outDir, options.every);
  }

  int result = 0;
  int frames = 0, score = 0, clickCatches = 0;
  float minX = 0, maxX = 0;
  {
    // A joystick steered by the autopilot must be plugged in before the
    // game's input looks for joysticks.
    std::optional<kiv::automation::VirtualJoystick> pad;
    if (options.headless && options.joystick) {
      pad.emplace(2, 4, 1, "kiv demo pad");
      if (!pad->Ok()) {
        std::fprintf(stderr, "kiv-demo: no virtual joystick could be made\n");
        return 1;
      }
    }
    StarCatcher game(options, pad ? &*pad : nullptr);
    result = game.StartWindow(kWidth, kHeight, StarCatcher::MainMethod, "kivlib demo: star catcher", 0);
    frames = game.Frames();
    score = game.Score();
    clickCatches = game.ClickCatches();
    minX = game.ShipMinX();
    maxX = game.ShipMaxX();
  }
  if (options.headless) {
    if (auto last = kiv::automation::LastPresentedFrame())
      kiv::automation::SavePng(*last, options.outDir + "/last.png");
    std::printf("kiv-demo: %d frames, score %d (%d by clicks), ship x from %.0f to %.0f\n", frames,
                score, clickCatches, minX, maxX);
    std::error_code error;
    std::filesystem::path shots = std::filesystem::absolute(options.outDir, error);
    std::printf("kiv-demo: screenshots in %s\n", (error ? options.outDir : shots.string()).c_str());
    // The frame shows what went wrong in a box and ends normally; a run that
    // plays itself and stops short has failed.
    if (result == 0 && frames < options.frames) {
      std::fprintf(stderr, "kiv-demo: the game ended after %d of %d frames\n", frames,
                   options.frames);
      return 1;
    }
  }
  return result;
}

