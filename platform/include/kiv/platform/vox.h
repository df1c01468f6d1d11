// Windows-shaped platform API: the Ogg Vorbis playback plug-in "Vox.dll"
// (libVox.so here), loaded at run time. The plug-in exports
//   extern "C" Vox* CreateVox();
// and every answer below is the byte value VOX_TRUE for success; anything
// else is a refusal. The table of virtual functions is the plug-in's whole
// interface, so its order must never change.
#pragma once

// A plug-in may be built by another compiler: its answers are read as bytes,
// never as C++ bool (a byte other than 0 or 1 would be undefined as bool).
typedef unsigned char VOXBOOL;
#define VOX_TRUE ((VOXBOOL)1)
#define VOX_FALSE ((VOXBOOL)0)

// The name of the plug-in's factory export.
#define VOX_CREATE_EXPORT "CreateVox"

class Vox {
 public:
  // 0. Opens an Ogg Vorbis file (a file held before is let go first).
  //    Refused for a missing, damaged or non-Vorbis file, or a stream of more
  //    than two channels. The chained parts of a stream may differ in rate
  //    and in channels.
  virtual VOXBOOL Load(const char* fileName) = 0;
  // 1. Starts playing, or resumes after Pause from the same sample. After the
  //    stream has ended it starts again from the beginning.
  virtual VOXBOOL Play() = 0;
  // 2. Pauses; Play resumes.
  virtual VOXBOOL Pause() = 0;
  // 3. Stops and lets go of the file.
  virtual VOXBOOL Release() = 0;
  // 4. How often the stream is played again after the current pass:
  //      0   the pass playing (or the first pass) is the last,
  //      n   n more passes,
  //      < 0 again and again until the count is set to 0.
  //    A file whose comments hold LOOPSTART (and LOOPLENGTH or LOOPEND, in
  //    samples) loops from LOOPEND back to LOOPSTART instead of from its end
  //    to its start; the first pass starts at the beginning and the last
  //    plays on to the end of the file. Passes join
  //    sample-exactly. A count set while playing is counted from the next
  //    join the decoder has not yet reached (at most half a second ahead).
  virtual VOXBOOL SetLoop(int count) = 0;
  // 5. True while playing (not paused, not ended).
  virtual VOXBOOL IsPlaying() = 0;
  // 6. Volume as a linear amplitude, 0.0 (silent) to 1.0 (as recorded);
  //    other values are refused. Ends a fade in progress.
  virtual VOXBOOL SetVolume(float volume) = 0;
  // 7. The volume now (during a fade, where the fade has got to).
  virtual float GetVolume() = 0;
  // 8. Fades linearly in amplitude from `from` to `to` over `timeMs`
  //    milliseconds of playback (a paused stream holds its fade). Volumes as
  //    for SetVolume; a negative time is refused, 0 sets `to` at once.
  virtual VOXBOOL Fade(float from, float to, int timeMs) = 0;
  // 9. Stops, lets go of everything and frees the object.
  virtual void Destroy() = 0;

 protected:
  ~Vox() = default;  // objects are freed through Destroy, in the plug-in
};

typedef Vox* (*VOXCREATEPROC)();
