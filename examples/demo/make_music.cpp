// Writes the demo's background music: a one-bar swell, then four bars of
// chords and an arpeggio that loop (LOOPSTART marks where), as Ogg Vorbis.
//   kiv-demo-make-music OUT.ogg
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBeat = 0.6;  // 100 beats a minute
// 44100 * 0.6 * 4 = 105840 frames; the loop's 16 beats make 423360.
constexpr int kIntroFrames = int(kRate * kBeat * 4);
constexpr int kLoopFrames = int(kRate * kBeat * 16);

double Hz(int semitonesFromA3) { return 220.0 * std::pow(2.0, semitonesFromA3 / 12.0); }

// One stereo frame of the piece at frame i.
void Frame(int i, float* lr) {
  // Am, F, C, G, one bar each; the intro holds Am.
  static const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}};
  const bool intro = i < kIntroFrames;
  // Time restarts at zero where the loop begins, so the chords count from the loop's first bar.
  const int j = intro ? i : (i - kIntroFrames) % kLoopFrames;
  const double t = double(j) / kRate;
  const int bar = intro ? 0 : int(t / (kBeat * 4)) % 4;
  double pad = 0;
  // Each chord note sounds an octave down, with a quieter sine at its written pitch.
  for (int n : chords[bar]) pad += std::sin(2 * M_PI * Hz(n - 12) * t) + 0.3 * std::sin(2 * M_PI * Hz(n) * t);
  pad *= 0.06;
  if (intro) pad *= double(i) / kIntroFrames;  // the swell
  double arp = 0;
  if (!intro) {
    const double step = kBeat / 2;
    // Steps last 0.3 s and the pattern repeats every six: k = 4 takes chord note 1, an octave up.
    const int k = int(t / step);
    // Counting from the step's start restarts both the decay and the sine, so each note begins at
    // zero.
    const double since = t - k * step;
    const int note = chords[bar][k % 3] + 12 * ((k / 3) % 2);
    arp = 0.18 * std::exp(-since * 6) * std::sin(2 * M_PI * Hz(note) * since);
  }
  // The pad peaks at 0.234 and the arpeggio at 0.18, so both channels stay below 0.4 and cannot
  // clip.
  lr[0] = float(pad + arp * 0.8);
  lr[1] = float(pad * 0.9 + arp);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.ogg\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) return 1;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, kRate, 0.3f) != 0) return 1;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "Star catcher");
  char loopStart[32];
  std::snprintf(loopStart, sizeof loopStart, "%d", kIntroFrames);
  vorbis_comment_add_tag(&vc, "LOOPSTART", loopStart);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 0x5354);
  ogg_packet h, hc, hb;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hb);
  // Vorbis needs its three headers in this order; the flush below lets audio start on a fresh
  // page.
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hb);
  ogg_page pg;
  auto write = [&] { std::fwrite(pg.header, 1, size_t(pg.header_len), out), std::fwrite(pg.body, 1, size_t(pg.body_len), out); };
  while (ogg_stream_flush(&os, &pg)) write();
  const int total = kIntroFrames + kLoopFrames;
  int at = 0;
  bool eos = false;
  while (!eos) {
    // Once all 529200 frames are handed over n is 0, and vorbis_analysis_wrote takes 0 as the end
    // of the stream.
    int n = std::min(4096, total - at);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int k = 0; k < n; ++k) {
        float lr[2];
        Frame(at + k, lr);
        buf[0][k] = lr[0];
        buf[1][k] = lr[1];
      }
      at += n;
    }
    vorbis_analysis_wrote(&vd, n);
    // The encoder buffers input, so one write may yield no block or several.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &pg)) {
          write();
          if (ogg_page_eos(&pg)) eos = true;
        }
      }
    }
    // Writes whatever is still queued and ends the loop even if no end-of-stream page was seen.
    if (n == 0 && !eos) {
      while (ogg_stream_flush(&os, &pg)) write();
      eos = true;
    }
  }
  // The block goes before the state it belongs to, and vorbis_info last, since the state refers to
  // it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(out) == 0 ? 0 : 1;
}
