/*
 * Encodes float samples to Ogg Vorbis and decodes such files back to interleaved stereo for
 * comparison. EncodePart does the encoding for the three writing functions and hands each page to
 * a sink, which appends it to a vector or writes it to a file. Samples come from the part itself
 * or, for long files, from a function called as the encoder needs them. Parts form a chain by
 * being encoded one after the other.
 */
#include "ogg_files.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

namespace kivtest {
namespace {

// A page points into buffers owned by the stream, which later calls on that stream may reuse, so
// its bytes are copied out at once.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& pg) {
  out.insert(out.end(), pg.header, pg.header + pg.header_len);
  out.insert(out.end(), pg.body, pg.body + pg.body_len);
}

// Encodes one part, handing pages to `sink` as they are made.
template <typename Sink>
void EncodePart(const OggPart& part, int serial, float quality, Sink&& sink,
                const SampleFunction* generate = nullptr, int64_t generatedFrames = 0) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, part.channels, part.rate, quality) != 0)
    throw std::runtime_error("vorbis_encode_init_vbr refused the format");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (auto& [k, v] : part.comments) vorbis_comment_add_tag(&vc, k.c_str(), v.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  ogg_packet h, hc, hb;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hb);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hb);
  // Flushing puts the three header packets on pages of their own, since Vorbis in Ogg requires the
  // first audio packet to begin a fresh page.
  ogg_page pg;
  while (ogg_stream_flush(&os, &pg)) sink(pg);
  const size_t frames = generate ? size_t(generatedFrames) : part.samples.size() / size_t(part.channels);
  size_t at = 0;
  bool eos = false;
  while (!eos) {
    size_t n = std::min<size_t>(4096, frames - at);
    // Writing 0 frames tells the encoder that the input has ended, so that it can finish the last
    // block and mark the end of the stream. 10000 frames go in as 4096, 4096, 1808 and then 0.
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < part.channels; ++c)
          buf[c][i] = generate ? (*generate)(int64_t(at + i), c)
                               : part.samples[(at + i) * size_t(part.channels) + size_t(c)];
      vorbis_analysis_wrote(&vd, int(n));
      at += n;
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &pg)) {
          sink(pg);
          if (ogg_page_eos(&pg)) eos = true;
        }
      }
    }
    // Pageout holds back a page that is not yet full, so the rest is flushed here. Setting eos
    // regardless ends the loop even if no page carried the mark.
    if (n == 0 && !eos) {
      while (ogg_stream_flush(&os, &pg)) {
        sink(pg);
        if (ogg_page_eos(&pg)) eos = true;
      }
      eos = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
}

}  // namespace

std::vector<uint8_t> OggBytes(const std::vector<OggPart>& parts, float quality) {
  std::vector<uint8_t> out;
  // Each stream of a chain needs a serial number of its own. WriteOgg counts from the same start,
  // so both give the same parts the same numbers.
  int serial = 0x4B49;
  for (auto& p : parts) EncodePart(p, serial++, quality, [&](const ogg_page& pg) { AppendPage(out, pg); });
  return out;
}

void WriteOgg(const std::filesystem::path& file, const std::vector<OggPart>& parts,
              float quality) {
  std::ofstream f(file, std::ios::binary);
  int serial = 0x4B49;
  for (auto& p : parts)
    EncodePart(p, serial++, quality, [&](const ogg_page& pg) {
      f.write(reinterpret_cast<const char*>(pg.header), pg.header_len);
      f.write(reinterpret_cast<const char*>(pg.body), pg.body_len);
    });
  if (!f) throw std::runtime_error("cannot write " + file.string());
}

void WriteOggGenerated(const std::filesystem::path& file, int rate, int channels, int64_t frames,
                       const SampleFunction& sample, float quality) {
  std::ofstream f(file, std::ios::binary);
  OggPart part{rate, channels, {}, {}};
  EncodePart(part, 0x4B49, quality, [&](const ogg_page& pg) {
      f.write(reinterpret_cast<const char*>(pg.header), pg.header_len);
      f.write(reinterpret_cast<const char*>(pg.body), pg.body_len);
    }, &sample, frames);
  if (!f) throw std::runtime_error("cannot write " + file.string());
}

std::vector<float> DecodeOggStereo(const std::filesystem::path& file) {
  std::vector<float> out;
  OggVorbis_File vf;
  if (ov_fopen(file.c_str(), &vf) != 0) return out;
  // An opened chain may stand on a later part; straight through means from
  // the first sample.
  if (ov_seekable(&vf)) ov_pcm_seek(&vf, 0);
  for (;;) {
    float** pcm;
    int link;
    long n = ov_read_float(&vf, &pcm, 4096, &link);
    if (n == OV_HOLE) continue;
    // 0 is the end of the file and other negative values are errors; both end the decode and keep
    // what was read so far. A hole, handled above, is just a gap.
    if (n <= 0) break;
    // Looked up for each read, because the parts of a chain may differ in channel count.
    int ch = ov_info(&vf, link)->channels;
    for (long i = 0; i < n; ++i) {
      out.push_back(pcm[0][i]);
      out.push_back(ch > 1 ? pcm[1][i] : pcm[0][i]);
    }
  }
  ov_clear(&vf);
  return out;
}

size_t ResidentBytes() {
  // The second field of statm counts resident pages: 2500 pages of 4096 bytes make 10240000 bytes.
  // 0 means it could not be read.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace kivtest
