/*
 * Looks up the weight a PDF's font descriptors state for a font on a given page. The first lookup
 * opens the file with qpdf, and the first for a page gathers the fonts of its resources and nested
 * forms into a cache. Fonts of the asked name are then scored against the caller's flags and stem
 * weight. Reader and cache last until clear(), which must come before a lookup in another file.
 */
#include "core/text/StatedFontWeights.h"

#include "core/pdf/QpdfInMemory.h"

#include <QByteArrayView>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <exception>
#include <set>

namespace {

int descriptorNumber(QPDFObjectHandle descriptor, const char* key) {
  QPDFObjectHandle value = descriptor.isDictionary() ? descriptor.getKey(key) : QPDFObjectHandle();
  const double number = value.isNumber() ? value.getNumericValue() : 0.0;
  // Zero stands for absent, negative and non-numeric values alike; the upper bound keeps the
  // conversion to int in range.
  return number > 0 && number < 1e6 ? int(number) : 0;
}

// The fonts of one resource dictionary and of the forms it draws, each form
// once; nested forms are followed without recursion.
template <typename Font>
void collectFonts(QPDFObjectHandle resources, std::vector<Font>& found) {
  std::vector<QPDFObjectHandle> pending{resources};
  std::set<QPDFObjGen> seenForms;
  while (!pending.empty()) {
    QPDFObjectHandle current = pending.back();
    pending.pop_back();
    if (!current.isDictionary()) continue;
    QPDFObjectHandle fonts = current.getKey("/Font");
    if (fonts.isDictionary()) {
      for (const std::string& key : fonts.getKeys()) {
        QPDFObjectHandle font = fonts.getKey(key);
        QPDFObjectHandle base = font.isDictionary() ? font.getKey("/BaseFont") : QPDFObjectHandle();
        if (!base.isName()) continue;
        const QPDFObjectHandle descriptor = fontDescriptorOf(font);
        const int weight = descriptorNumber(descriptor, "/FontWeight");
        // pdfium's estimate from the stems, for telling fonts of one name apart.
        const int stemV = descriptorNumber(descriptor, "/StemV");
        // The two stem formulas meet at 140, where both give 700; a StemV of 80 gives 400. A
        // stated weight of 10000 or more counts as none.
        found.push_back({QByteArray::fromStdString(base.getName().substr(1)), descriptorNumber(descriptor, "/Flags"),
                         stemV < 140 ? stemV * 5 : stemV * 4 + 140, weight < 10000 ? weight : 0});
      }
    }
    QPDFObjectHandle forms = current.getKey("/XObject");
    if (!forms.isDictionary()) continue;
    for (const std::string& key : forms.getKeys()) {
      QPDFObjectHandle form = forms.getKey(key);
      if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) continue;
      // A form already seen is skipped, so forms that draw each other cannot keep the loop going.
      if (form.isIndirect() && !seenForms.insert(form.getObjGen()).second) continue;
      pending.push_back(form.getDict().getKey("/Resources"));
    }
  }
}

}  // namespace

StatedFontWeights::StatedFontWeights() = default;
// Defined here because the unique_ptr needs the complete QPDF type, which the header only
// declares.
StatedFontWeights::~StatedFontWeights() = default;

void StatedFontWeights::clear() {
  reader.reset();
  unreadable = false;
  pageFonts.clear();
}

int StatedFontWeights::weight(const QByteArray& pdf, const QByteArray& password, int pageIndex,
                              const QByteArray& baseFont, int flags, int stemWeight) {
  // A file qpdf cannot read as it is is left to the name.
  if (!reader && !unreadable) unreadable = !(reader = openQpdfAsIs(pdf, password));
  if (!reader || pageIndex < 0) return 0;
  if (!pageFonts.contains(pageIndex)) readPage(pageIndex);
  const Font* best = nullptr;
  int bestScore = -1;
  for (const Font& font : pageFonts[pageIndex]) {
    const bool exact = font.baseFont == baseFont;
    if (!exact && untaggedFontName(font.baseFont) != untaggedFontName(baseFont)) continue;
    const int score = 2 * int(exact) + int(font.flags == flags) + int(font.stemWeight == stemWeight);
    // An exact name counts as much as flags and stem weight together (2 against 1 + 1); on a tie
    // the font found first stays. Starting from -1 admits a font that matches by untagged name
    // alone, scoring 0.
    if (score > bestScore) {
      best = &font;
      bestScore = score;
    }
  }
  return best ? best->weight : 0;
}

void StatedFontWeights::readPage(int pageIndex) {
  // Taking the reference creates the page's entry, so a page that fails or states nothing is not
  // read again.
  std::vector<Font>& fonts = pageFonts[pageIndex];
  try {
    QPDFObjectHandle found = qpdfPageAt(*reader, pageIndex);
    if (found.isDictionary()) collectFonts(QPDFPageObjectHelper(found).getAttribute("/Resources", false), fonts);
  } catch (const std::exception&) {
    // A page qpdf cannot read states nothing; the names still speak.
    fonts.clear();
  }
  // Most files state no weight: their pages keep nothing.
  if (std::none_of(fonts.begin(), fonts.end(), [](const Font& f) { return f.weight > 0; })) fonts = {};
}
