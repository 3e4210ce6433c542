#pragma once
// Whether the glyph a font draws for a code is the character its map reads
// the code as. A map may read a code as any character, and a glyph's name
// may name any; only the glyph is seen. The glyph this very code draws is
// set beside installed faces' drawings of the character and of its
// look-alikes; a name can only refuse.

#include "core/pdf/PdfiumApi.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <string_view>

class QPDFObjectHandle;

// The one character a glyph name stands for by Adobe's rules (uniXXXX,
// uXXXX, the Latin names; a suffix after a period dropped), 0 for a name
// that reads as none or as several.
char32_t characterOfGlyphName(std::string_view name);

// The names of the glyphs a font dictionary's codes draw, where its
// encoding's differences or its program's names say. The program is read
// once, when asked first.
class GlyphNames {
public:
  explicit GlyphNames(QPDFObjectHandle font);
  ~GlyphNames();
  GlyphNames(const GlyphNames&) = delete;
  GlyphNames& operator=(const GlyphNames&) = delete;
  // Empty where nothing names the glyph.
  std::string of(unsigned code);

private:
  struct Program;
  std::unique_ptr<QPDFObjectHandle> font;
  std::map<unsigned, std::string> differences;  // the encoding's, read once
  std::unique_ptr<Program> program;
  bool programRead = false;
};

// Whether two characters read alike: the same, or the same once both are
// normalised (µ and μ), or both blanks.
bool sameCharacter(char32_t a, char32_t b);

// Whether the glyph that `code` draws in `font`, as pdfium draws it (through
// the font's encoding or CMap and glyph map, a Type 3 procedure included),
// looks like `c` in installed faces, that of the family first, at least as
// much as like any character it could be taken for; for a blank, whether it
// draws nothing. False where `c` has no installed drawing close enough: a
// glyph drawn otherwise is not read. Under the pdfium lock.
bool codeReadsAs(FPDF_FONT font, unsigned code, char32_t c, const QString& family);

// The weight (100 to 900) the stems of a font's glyphs show, drawn as pdfium
// draws them, for a font whose name and program say none; 0 where too few
// of its codes draw a glyph. Under the pdfium lock.
int weightOfStems(FPDF_FONT font);
