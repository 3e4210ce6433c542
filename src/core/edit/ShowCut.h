#pragma once
// A show cut at glyph boundaries. An edited line keeps the glyphs of the
// characters the user did not touch exactly as the page drew them (font,
// codes, spacing), so its shows are cut between codes instead of being
// written anew from a reading of them. Codes are counted the way the font
// reads its strings: one byte each for a simple font, two for the Identity
// encodings; any other encoding is not cut.

#include <QPointF>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Codes [from, to) of a show, in the order it draws them; with an origin
// (user space of the content), the first of them is set there, else they
// stay where the show put them.
struct KeptGlyphs {
  int from = 0, to = 0;
  std::optional<QPointF> origin;
  // Stands right of the new words meant for the show's place: drawn after
  // them, so that readers that follow the content read the line in order.
  bool afterNew = false;
  // Kept after change `between` (from 1) of several apart in one line:
  // drawn after the new pieces numbered below `beforeWrite`, before the rest.
  int between = 0;
  int beforeWrite = -1;
  // Their horizontal scale, as a share of the show's own: a line narrowed into its box.
  double narrow = 1;
};

struct ShowCut {
  int codes = 0;  // how many the show was read as drawing: any other count refuses the cut
  // Its codes could not be counted: one run of a single "code" keeps it
  // all, each string and spacing as drawn.
  bool whole = false;
  std::vector<KeptGlyphs> kept;
};

class QPDFObjectHandle;

// Bytes per code of the font dictionary `font`; 0 where they cannot be told.
int showCodeBytes(const QPDFObjectHandle& font);

// One operand of a show as it draws: a string of codes, a spacing, or
// anything else (which no cut passes).
struct ShowOperand {
  enum Kind { Codes, Spacing, Other } kind = Other;
  std::string value;  // the string's bytes, or the number as written
};

// `bytes` as a PDF hex string.
std::string hexString(const std::string& bytes);

// The code of `codeBytes` bytes at `at` of a show's string.
inline unsigned codeAt(const std::string& bytes, size_t at, int codeBytes) {
  unsigned code = 0;
  for (size_t k = 0; k < size_t(codeBytes); ++k) code = (code << 8) | static_cast<unsigned char>(bytes[at + k]);
  return code;
}

// How many codes of `codeBytes` bytes the show draws; -1 where that cannot be told.
int countCodes(const std::vector<ShowOperand>& drawn, int codeBytes);

// What a show's mark tells of its codes: how many (-1 unknown), and how its
// pen moves from one to the next: past the glyph (1), back before it (-1,
// right-to-left text drawn in reading order), or either (0). A show that
// moves one way throughout stands in the order of its codes, forwards or
// backwards; one that moves both ways (figures drawn left to right inside
// right-to-left text in reading order) stands where its pen sets each code:
// `pen`, in thousandths of text space, no two within one of each other.
struct ShowCodes {
  int count = -1;
  int steps = 0;
  std::vector<int> pen;
  ShowCodes(int count = -1, int steps = 0, std::vector<int> pen = {})
      : count(count), steps(steps), pen(std::move(pen)) {}
  bool operator==(const ShowCodes&) const = default;
};

// The advance the font dictionary `font` states for each code, in
// thousandths of text space as spacings are given; empty where the font
// states none, -1 for a code it gives no width.
std::function<double(unsigned)> codeWidths(const QPDFObjectHandle& font);

// What the text state adds to each code's advance, in thousandths of text
// space: `character` (Tc) after every code, `word` (Tw) after a one-byte code
// 32 too. NaN where the size they are read against is unknown.
struct ShowSpacing {
  double character = 0, word = 0;
};

// How many codes the show draws and how its pen moves between them, as the
// font's stated widths (`width`), the text state's `spacing` and the show's
// own spacings set it; without widths, forward where nothing sets it back.
ShowCodes showSteps(const std::vector<ShowOperand>& drawn, int codeBytes, const std::function<double(unsigned)>& width,
                    ShowSpacing spacing = {});

// A TJ drawing every code of the show, with the spacings before the first
// when `leading`; empty when it holds anything but strings and spacings.
std::string wholeShow(const std::vector<ShowOperand>& drawn, bool leading);

// A TJ drawing codes [from, to) of a show whose strings and spacings are
// `drawn` (the string of Tj, ' or ", or the elements of TJ's array), with the
// spacings between those codes and, when `leading`, the ones before the
// first. Empty when the show does not hold `expected` codes of `codeBytes`
// bytes.
std::string keptShow(const std::vector<ShowOperand>& drawn, int codeBytes, int expected, int from, int to,
                     bool leading);
