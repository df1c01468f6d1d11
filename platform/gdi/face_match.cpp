/*
 * Turns a LOGFONTA into font files: one primary face and an ordered list of fallbacks. ChooseFaces
 * tries the faces added by RegisterFontFile first, then an installed family of the requested name,
 * then the alias table, and last a default list steered by the pitch and family bits. Names are
 * compared in the form NormalizeFaceName gives them, on both sides. The list of registered faces
 * and the fontconfig queries have no lock of their own; the public functions that use them hold
 * FreeTypeMutex() throughout.
 */
#include "platform/gdi/face_match.h"
#include "font_engine.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace kiv::platform::gdi {
namespace {

struct PrivateFace {
  std::string path;
  int index;
  std::string family;
  // Worked out once at registration, so that ChooseFaces only compares strings.
  std::string normalized;
  bool bold;
  bool italic;
};

// The caller holds FreeTypeMutex() for as long as it uses the reference or a pointer into the
// vector.
std::vector<PrivateFace>& PrivateFaces() {
  static std::vector<PrivateFace> faces;
  return faces;
}

// Windows face names and the installed families that stand in for them, in
// order of preference; a generic family closes each list.
struct Alias {
  // Must be spelled as NormalizeFaceName returns it, lower case and without blanks, or it can
  // never match: "MS Gothic" is looked up as "msgothic".
  const char* normalized;
  std::vector<const char*> families;
};

// Also the default list behind every face ChooseFaces picks, so a change here alters the fallbacks
// of all fonts.
const std::vector<const char*> kJaGothic = {"IPAGothic", "VL Gothic", "Noto Sans CJK JP",
                                            "Droid Sans Fallback", "sans-serif"};
const std::vector<const char*> kJaPGothic = {"IPAPGothic", "IPAGothic", "VL PGothic",
                                             "Noto Sans CJK JP", "sans-serif"};
const std::vector<const char*> kJaMincho = {"IPAMincho", "Noto Serif CJK JP", "IPAGothic",
                                            "serif"};
const std::vector<const char*> kJaPMincho = {"IPAPMincho", "IPAMincho", "Noto Serif CJK JP",
                                             "serif"};
const std::vector<const char*> kSans = {"DejaVu Sans", "Liberation Sans", "Noto Sans",
                                        "sans-serif"};
// ChooseFaces drops the last entry of this list and of kMono when it puts them before the
// defaults, so the generic family has to stay last.
const std::vector<const char*> kSerif = {"DejaVu Serif", "Liberation Serif", "Noto Serif",
                                         "serif"};
const std::vector<const char*> kMono = {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                                        "monospace"};

const std::vector<Alias>& Aliases() {
  static const std::vector<Alias> aliases = {
      {"msgothic", kJaGothic},       {"msゴシック", kJaGothic},
      {"osaka-等幅", kJaGothic},     {"mspgothic", kJaPGothic},
      {"mspゴシック", kJaPGothic},   {"msuigothic", kJaPGothic},
      {"meiryo", kJaPGothic},        {"メイリオ", kJaPGothic},
      {"meiryoui", kJaPGothic},      {"yugothic", kJaPGothic},
      {"游ゴシック", kJaPGothic},    {"yugothicui", kJaPGothic},
      {"osaka", kJaPGothic},         {"msmincho", kJaMincho},
      {"ms明朝", kJaMincho},         {"mspmincho", kJaPMincho},
      {"msp明朝", kJaPMincho},       {"yumincho", kJaPMincho},
      {"游明朝", kJaPMincho},        {"arial", kSans},
      {"helvetica", kSans},          {"tahoma", kSans},
      {"verdana", kSans},            {"segoeui", kSans},
      {"mssansserif", kSans},        {"microsoftsansserif", kSans},
      {"system", kSans},             {"calibri", kSans},
      {"trebuchetms", kSans},        {"timesnewroman", kSerif},
      {"times", kSerif},             {"msserif", kSerif},
      {"georgia", kSerif},           {"cambria", kSerif},
      {"couriernew", kMono},         {"courier", kMono},
      {"consolas", kMono},           {"lucidaconsole", kMono},
      {"terminal", kMono},           {"fixedsys", kMono},
  };
  return aliases;
}

// FcConfigGetCurrent hands out no reference of its own, so the pointer is kept for the life of the
// process and not destroyed.
FcConfig* Config() {
  static FcConfig* config = [] {
    FcInit();
    return FcConfigGetCurrent();
  }();
  return config;
}

// FcCharSetCopy adds a reference and the deleter gives it back. The set read from a pattern
// belongs to that pattern, and Sorted destroys its patterns before the FaceFile is used.
std::shared_ptr<FcCharSet> ShareCharset(FcCharSet* cs) {
  if (!cs) return nullptr;
  return std::shared_ptr<FcCharSet>(FcCharSetCopy(cs), [](FcCharSet* p) { FcCharSetDestroy(p); });
}

FaceFile FromPattern(FcPattern* p) {
  FaceFile f;
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, FC_FILE, 0, &s) == FcResultMatch) f.path = reinterpret_cast<char*>(s);
  int i = 0;
  if (FcPatternGetInteger(p, FC_INDEX, 0, &i) == FcResultMatch) f.index = i;
  if (FcPatternGetString(p, FC_FAMILY, 0, &s) == FcResultMatch)
    f.family = reinterpret_cast<char*>(s);
  // These stand when the pattern lacks the property, since a failed get leaves the variable alone.
  int w = FC_WEIGHT_REGULAR, sl = FC_SLANT_ROMAN;
  FcPatternGetInteger(p, FC_WEIGHT, 0, &w);
  FcPatternGetInteger(p, FC_SLANT, 0, &sl);
  // Demibold is the counterpart of the FW_SEMIBOLD limit in ChooseFaces; a medium weight counts as
  // regular. Oblique counts as italic below.
  f.bold = w >= FC_WEIGHT_DEMIBOLD;
  f.italic = sl != FC_SLANT_ROMAN;
  FcCharSet* cs = nullptr;
  if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch) f.charset = ShareCharset(cs);
  return f;
}

// A pattern may list several family names, for instance an English and a Japanese one, so each is
// tried until the get fails.
bool HasFamily(FcPattern* p, const std::string& normalized) {
  FcChar8* s = nullptr;
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
    if (NormalizeFaceName(reinterpret_cast<char*>(s)) == normalized) return true;
  return false;
}

bool Outline(FcPattern* p) {
  FcBool b = FcFalse;
  return FcPatternGetBool(p, FC_OUTLINE, 0, &b) == FcResultMatch && b;
}

// fontconfig's sorted list for the families; the first entry is the match,
// the rest (trimmed to those that add coverage) the fallbacks.
std::vector<FaceFile> Sorted(const std::vector<std::string>& families, bool bold, bool italic,
                             bool japanese, const std::string* mustHave) {
  // With mustHave set, the result is empty unless the best outline face really bears that
  // normalized name.
  std::vector<FaceFile> out;
  FcPattern* pat = FcPatternCreate();
  for (const auto& fam : families)
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
  if (japanese) FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  // FcFontSort expects a pattern that has been through both substitutions, the configuration's
  // rules first and the defaults for what is still unset after them.
  FcConfigSubstitute(Config(), pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult r;
  FcFontSet* set = FcFontSort(Config(), pat, FcTrue, nullptr, &r);
  FcPatternDestroy(pat);
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    if (!Outline(p)) continue;
    // fontconfig offers its nearest font even when the family is not installed. Stopping here
    // returns an empty list, which sends ChooseFaces on to the aliases; break rather than return,
    // so that the set is still destroyed.
    if (out.empty() && mustHave && !HasFamily(p, *mustHave)) break;
    FaceFile f = FromPattern(p);
    if (!f.path.empty()) out.push_back(std::move(f));
  }
  FcFontSetDestroy(set);
  return out;
}

// Appends a UTF-8 code point.
void PutUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    // Three bytes reach U+FFFF, enough for the one caller, which passes U+FF00 to U+FF7F: U+FF7F
    // becomes EF BD BF.
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string NormalizeFaceName(const char* name) {
  std::string out;
  // Unsigned, because the lead bytes are compared with values above 0x7F and std::tolower must not
  // get a negative value.
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  // The name must not be null. The tests below read one byte at a time and stop at the first
  // mismatch, so a character cut short by the terminator is not read past.
  while (*p) {
    // Full-width forms U+FF01..U+FF5E (EF BC 81 .. EF BD 9E) and the
    // ideographic space U+3000 (E3 80 80).
    if (p[0] == 0xEF && (p[1] == 0xBC || p[1] == 0xBD) && p[2] >= 0x80 && p[2] <= 0xBF) {
      // Full-width M is EF BC AD: 0xFF00 + 0 + 0x2D = U+FF2D, which the next lines turn into 0x4D,
      // "M", and then "m".
      char32_t c = 0xFF00 + ((p[1] & 0x03) << 6) + (p[2] & 0x3F);
      if (c >= 0xFF01 && c <= 0xFF5E) {
        char a = char(c - 0xFF01 + 0x21);
        out += char(std::tolower(static_cast<unsigned char>(a)));
        p += 3;
        continue;
      }
      // Reached by U+FF00 and U+FF5F to U+FF7F, half-width katakana among them; they are written
      // back unchanged.
      PutUtf8(out, c);
      p += 3;
      continue;
    }
    if (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x80) {
      p += 3;
      continue;
    }
    if (*p == ' ' || *p == '\t') {
      ++p;
      continue;
    }
    // Bytes of other multi-byte characters are copied as they are, as a locale's tolower could
    // alter them.
    out += char(*p < 0x80 ? std::tolower(*p) : *p);
    ++p;
  }
  return out;
}

// Initialised once; a failure is remembered as null and not retried, so callers test for it.
FT_Library FreeTypeLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Not recursive: ChooseFaces and the registration functions take it themselves and must not be
// called with it held.
std::mutex& FreeTypeMutex() {
  static std::mutex m;
  return m;
}

// Also false when the charset is unknown, as for registered faces; Font::GlyphFor therefore tests
// charset first.
bool CharsetHas(const FaceFile& f, char32_t cp) {
  return f.charset && FcCharSetHasChar(f.charset.get(), cp);
}

std::optional<FaceChoice> ChooseFaces(const LOGFONTA& lf) {
  // lfFaceName may fill all LF_FACESIZE bytes without a terminator, hence the extra byte.
  char name[LF_FACESIZE + 1];
  std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
  name[LF_FACESIZE] = '\0';
  const std::string norm = NormalizeFaceName(name);
  const bool bold = lf.lfWeight >= FW_SEMIBOLD;
  const bool italic = lf.lfItalic != 0;

  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  // Fallbacks always come from the Japanese-capable default list, so that
  // any face can show the library's Japanese messages.
  std::vector<std::string> defaults(kJaGothic.begin(), kJaGothic.end());
  FaceChoice choice;

  std::optional<FaceFile> primary;
  if (!norm.empty()) {
    const PrivateFace* best = nullptr;
    for (const auto& pf : PrivateFaces()) {
      if (pf.normalized != norm) continue;
      // An exact style match replaces what was found before, so the last exact one wins. Without
      // one, the first face registered under the name stays and its style may differ from the
      // request.
      if (!best || (pf.bold == bold && pf.italic == italic)) best = &pf;
    }
    if (best) primary = FaceFile{best->path, best->index, best->family, best->bold, best->italic,
                                 nullptr};
  }
  std::vector<FaceFile> sorted;
  if (!primary && !norm.empty()) {
    sorted = Sorted({name}, bold, italic, false, &norm);
    if (sorted.empty()) {
      for (const auto& a : Aliases()) {
        if (norm != a.normalized) continue;
        std::vector<std::string> fams(a.families.begin(), a.families.end());
        sorted = Sorted(fams, bold, italic, true, nullptr);
        break;
      }
    }
  }
  if (!primary && sorted.empty()) {
    // The high four bits hold the family and the low two the pitch: 0x31 splits into FF_MODERN
    // (0x30) and FIXED_PITCH (1).
    const int family = lf.lfPitchAndFamily & 0xF0;
    const int pitch = lf.lfPitchAndFamily & 0x03;
    // For FF_ROMAN the list becomes the three named serif families and then the defaults. A
    // generic "serif" in between would come ahead of the Japanese faces.
    std::vector<std::string> fams = defaults;
    if (family == FF_ROMAN)
      fams.insert(fams.begin(), kSerif.begin(), kSerif.end() - 1);
    else if (family == FF_MODERN || pitch == FIXED_PITCH)
      fams.insert(fams.begin(), kMono.begin(), kMono.end() - 1);
    sorted = Sorted(fams, bold, italic, true, nullptr);
  }
  if (!primary) {
    // Reached only when fontconfig has no outline font with a file to offer.
    if (sorted.empty()) return std::nullopt;
    primary = sorted.front();
    sorted.erase(sorted.begin());
    // The sort for the face itself carries no Japanese faces when the face
    // is Latin; add the default list behind it.
    auto more = Sorted(defaults, false, false, true, nullptr);
    // Repeats of faces already listed do no harm, as the loop below drops them.
    for (auto& f : more) sorted.push_back(std::move(f));
  } else {
    sorted = Sorted(defaults, false, false, true, nullptr);
  }
  choice.primary = std::move(*primary);
  // Keyed by path and index because one collection file can hold several faces. Starting with the
  // primary keeps it out of its own fallbacks, and keeping the first of each pair preserves the
  // order of preference.
  std::vector<std::pair<std::string, int>> seen{{choice.primary.path, choice.primary.index}};
  for (auto& f : sorted) {
    std::pair<std::string, int> key{f.path, f.index};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    choice.fallbacks.push_back(std::move(f));
  }
  return choice;
}

int RegisterFontFile(const char* path) {
  if (!path || !*path) return 0;
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  FT_Library lib = FreeTypeLibrary();
  if (!lib) return 0;
  FT_Face probe = nullptr;
  // Index -1 opens no particular face; it only checks the format and fills in num_faces.
  if (FT_New_Face(lib, path, -1, &probe) != 0) return 0;
  // The count comes from the file, so it is bounded; faces from index 64 on are ignored.
  const long count = std::clamp<long>(probe->num_faces, 0, 64);
  FT_Done_Face(probe);
  int added = 0;
  for (long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, i, &face) != 0) continue;
    // A face without a name could not be found by ChooseFaces, and one with neither an em size nor
    // a bitmap strike could not be sized by Font.
    const bool usable = face->family_name && *face->family_name &&
                        ((FT_IS_SCALABLE(face) && face->units_per_EM > 0) ||
                         face->num_fixed_sizes > 0);
    if (usable) {
      // The strings are copied here, before FT_Done_Face frees the face's own. The path is kept as
      // given, and RegisteredFamilies and UnregisterFontFile compare it literally.
      PrivateFace pf{path,
                     int(i),
                     face->family_name,
                     NormalizeFaceName(face->family_name),
                     (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                     (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0};
      PrivateFaces().push_back(std::move(pf));
      ++added;
    }
    FT_Done_Face(face);
  }
  return added;
}

// One entry per face, so a family with several styles in the file appears several times.
std::vector<std::string> RegisteredFamilies(const char* path) {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  for (const auto& f : PrivateFaces())
    if (path && f.path == path) out.push_back(f.family);
  return out;
}

// A FaceChoice made earlier holds its own copies and is unaffected; only later lookups miss these
// faces.
bool UnregisterFontFile(const char* path) {
  if (!path) return false;
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  auto& v = PrivateFaces();
  auto it = std::remove_if(v.begin(), v.end(), [&](const PrivateFace& f) { return f.path == path; });
  // Has to be read before the erase, which invalidates the iterator.
  const bool any = it != v.end();
  v.erase(it, v.end());
  return any;
}

}  // namespace kiv::platform::gdi
