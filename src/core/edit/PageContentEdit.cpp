#include "core/edit/PageContentEdit.h"
#include "core/base/CoreText.h"
#include "core/edit/ContentClips.h"

#include "core/pdf/QpdfInMemory.h"
#include "core/edit/ShapedTextPdf.h"

#include <QColor>
#include <QRandomGenerator>
#include <QTransform>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// What one edit processes at most: a page past these is refused, not
// written, so hostile content cannot take the machine's memory or time.
constexpr size_t kMaxOperandTokens = 100000;
constexpr size_t kMaxOperandBytes = size_t(16) << 20;
constexpr size_t kMaxContentBytes = size_t(256) << 20;
constexpr long kMaxNesting = 4096;
constexpr int kMaxFormDepth = 12;
constexpr size_t kMaxForms = 4000;

struct Refused : std::exception {};
struct Damaged : std::exception {};
// A form that draws itself is drawn as deep as each reader cares to go: no
// edit of one level reaches the others.
struct SelfDrawing : std::exception {};
// Words taken out of a form that an annotation's appearance draws as well
// would stay in sight there, over or under the new line.
struct DrawnByAnnotation : std::exception {};
// A show does not hold the glyphs the page was read as drawing with it.
struct CutRefused : std::exception {};

bool takesSomething(const ContentDrops& drops) {
  if (!drops.ids.empty() || !drops.cuts.empty() || !drops.carried.empty()) return true;
  for (const auto& [index, inner] : drops.forms)
    if (takesSomething(inner)) return true;
  return false;
}

// Words that are no operator draw nothing in any viewer, which each
// complains of in its own way; an edited page is written without them.
bool isOperator(const std::string& word) {
  static const std::set<std::string> known{
      "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1", "Do",
      "DP", "EI", "EMC", "ET", "EX", "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",  "ID", "j",  "J",  "K",
      "k",  "l",  "m",  "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN",
      "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",
      "W",  "W*", "y",  "'",  "\""};
  return known.count(word) > 0;
}

using Token = QPDFTokenizer::Token;

bool isBlank(const Token& t) { return t.getType() == QPDFTokenizer::tt_space || t.getType() == QPDFTokenizer::tt_comment; }
bool isWord(const Token& t, const char* word) { return t.getType() == QPDFTokenizer::tt_word && t.getValue() == word; }
// Whether two objects of one file hold the same: streams by their decoded
// bytes and dictionaries, the keys that only say how the bytes are stored aside.
bool sameObject(QPDFObjectHandle a, QPDFObjectHandle b, int depth) {
  if (a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen()) return true;
  if (depth > 8 || a.getTypeCode() != b.getTypeCode()) return false;
  if (a.isStream()) {
    QPDFObjectHandle da = a.getDict().shallowCopy(), db = b.getDict().shallowCopy();
    for (const char* key : {"/Length", "/Filter", "/DecodeParms"}) {
      da.removeKey(key);
      db.removeKey(key);
    }
    if (!sameObject(da, db, depth + 1)) return false;
    try {
      const std::shared_ptr<Buffer> x = a.getStreamData(qpdf_dl_generalized), y = b.getStreamData(qpdf_dl_generalized);
      return x->getSize() == y->getSize() && std::equal(x->getBuffer(), x->getBuffer() + x->getSize(), y->getBuffer());
    } catch (const std::exception&) {
      return false;  // bytes that cannot be read are not known to be alike
    }
  }
  if (a.isDictionary()) {
    const std::set<std::string> keys = a.getKeys();
    if (keys != b.getKeys()) return false;
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return sameObject(a.getKey(k), b.getKey(k), depth + 1); });
  }
  if (a.isArray()) {
    const int n = a.getArrayNItems();
    if (n != b.getArrayNItems()) return false;
    for (int i = 0; i < n; ++i)
      if (!sameObject(a.getArrayItem(i), b.getArrayItem(i), depth + 1)) return false;
    return true;
  }
  return a.unparse() == b.unparse();
}

bool isPathPaint(const std::string& op) {
  static const std::set<std::string> paints{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*"};
  return paints.count(op) > 0;
}
bool isShow(const std::string& op) { return op == "Tj" || op == "TJ" || op == "'" || op == "\""; }
// A path's building and clipping operators, and those that paint it.
bool buildsPath(const std::string& op) {
  return op == "m" || op == "l" || op == "c" || op == "v" || op == "y" || op == "h" || op == "re" || op == "W" ||
         op == "W*";
}
bool paintsPath(const std::string& op) {
  static const std::set<std::string> paints{"S", "s", "f", "F", "f*", "B", "B*", "b", "b*", "n"};
  return paints.count(op) > 0;
}
// Read in the C locale whatever the user's is; 0 for what is no number.
double number(const Token& t) { return QByteArray::fromStdString(t.getValue()).toDouble(); }

// The strings and spacings a show draws: the last operand of Tj, ' and ",
// the elements of TJ's array.
std::vector<ShowOperand> drawnOperands(const std::string& op, const std::vector<Token>& args) {
  std::vector<ShowOperand> drawn;
  const bool array = op == "TJ";
  for (size_t i = array || args.empty() ? 0 : args.size() - 1; i < args.size(); ++i) {
    const QPDFTokenizer::token_type_e type = args[i].getType();
    if (array && (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_array_close)) continue;
    if (type == QPDFTokenizer::tt_string) drawn.push_back({ShowOperand::Codes, args[i].getValue()});
    else if (array && (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real))
      drawn.push_back({ShowOperand::Spacing, args[i].getValue()});
    else drawn.push_back({ShowOperand::Other, {}});
  }
  return drawn;
}

std::string formatNumber(double value) {
  // Fine enough that a line set again lands where it stood, turned or not.
  QByteArray text = QByteArray::number(std::abs(value) < 1e-9 ? 0.0 : value, 'f', 9);
  while (text.endsWith('0')) text.chop(1);
  if (text.endsWith('.')) text.chop(1);
  return text.toStdString();
}

std::string matrixOperands(const QTransform& m) {
  std::string text;
  for (const double v : {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()}) text += formatNumber(v) + " ";
  return text;
}

bool isFormStream(QPDFObjectHandle object) {
  return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
}
bool isImageStream(QPDFObjectHandle object) {
  return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
}

QPDFObjectHandle xobjectNamed(QPDFObjectHandle resources, const std::string& name) {
  if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  return xobjects.isDictionary() ? xobjects.getKey(name) : QPDFObjectHandle::newNull();
}

// Bytes per code of each font the resources name, looked up once a name:
// every show of the content asks.
std::function<int(const std::string&)> codeBytesIn(QPDFObjectHandle resources) {
  QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  return [fonts, known = std::map<std::string, int>()](const std::string& name) mutable {
    const auto [it, added] = known.try_emplace(name, 0);
    if (added && fonts.isDictionary()) it->second = showCodeBytes(fonts.getKey(name));
    return it->second;
  };
}

// Numbers as a mark's blob holds them, four bytes each, high byte first.
template <typename Int>
std::string bigEndianWords(const std::vector<Int>& values) {
  std::string bytes;
  for (const Int v : values)
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((uint32_t(v) >> shift) & 0xFF);
  return bytes;
}

// The clip regions in force, in user space, as a blob of 32-bit numbers in
// 64ths of a point: the count of regions, then for each its rule (1 for
// even-odd) and shapes, each shape its point count and points. One -1 stands
// for a clip that could not be followed.
std::string clipOperand(const std::vector<ClipRegion>& regions, bool followed) {
  if (regions.empty() && followed) return {};
  std::vector<int32_t> values{int32_t(regions.size())};
  const auto at = [](double v) { return int32_t(std::lround(std::clamp(v, -1e7, 1e7) * 64)); };
  for (const ClipRegion& region : regions) {
    values.push_back(region.evenOdd ? 1 : 0);
    values.push_back(int32_t(region.shapes.size()));
    for (const QPolygonF& shape : region.shapes) {
      values.push_back(int32_t(shape.size()));
      for (const QPointF& point : shape) values.push_back(at(point.x())), values.push_back(at(point.y()));
    }
  }
  constexpr size_t kMostClipNumbers = 1024;  // written into every show's mark
  if (!followed || values.size() > kMostClipNumbers) values = {-1};
  return " /C " + hexString(bigEndianWords(values));
}

// The mark's operand of where a show's pen sets each code, four bytes each.
std::string penOperand(const std::vector<int>& pen) {
  return pen.empty() ? std::string() : " /P " + hexString(bigEndianWords(pen));
}

// How many codes each show draws, and which way its pen moves between them,
// as the font of that name reads its strings.
using ShowCounter = std::function<ShowCodes(const std::string&, const std::vector<ShowOperand>&, ShowSpacing)>;
ShowCounter showCodesIn(QPDFObjectHandle resources) {
  QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  return [fonts, bytesOf = codeBytesIn(resources), widths = std::map<std::string, std::function<double(unsigned)>>()](
             const std::string& name, const std::vector<ShowOperand>& drawn, ShowSpacing spacing) mutable -> ShowCodes {
    const int bytes = bytesOf(name);
    const auto [it, added] = widths.try_emplace(name);
    if (added && fonts.isDictionary()) it->second = codeWidths(fonts.getKey(name));
    return showSteps(drawn, bytes, it->second, spacing);
  };
}

// Notes each code a show draws under the font object it draws in, so that a
// typed character takes a code the page itself draws (a direct font, which
// nothing else can name, is left out).
std::function<void(const std::string&, const std::vector<ShowOperand>&)> codesDrawnIn(
    QPDFObjectHandle resources, std::map<QPDFObjGen, std::set<unsigned>>& drawnCodes) {
  QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  return [fonts, &drawnCodes](const std::string& name, const std::vector<ShowOperand>& drawn) mutable {
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
    const int bytes = font.isIndirect() ? showCodeBytes(font) : 0;
    if (bytes <= 0 || countCodes(drawn, bytes) <= 0) return;
    std::set<unsigned>& codes = drawnCodes[font.getObjGen()];
    for (const ShowOperand& e : drawn)
      for (size_t i = 0; e.kind == ShowOperand::Codes && i < e.value.size(); i += size_t(bytes))
        codes.insert(codeAt(e.value, i, bytes));
  };
}

// Operands since the last operator, kept within the bounds.
class Operands {
public:
  void add(const Token& t) {
    if (!isBlank(t) && ++count > kMaxOperandTokens) throw Refused();
    bytes += t.getRawValue().size();
    if (bytes > kMaxOperandBytes) throw Refused();
    tokens.push_back(t);
  }
  void clear() {
    tokens.clear();
    count = bytes = 0;
  }
  bool empty() const { return tokens.empty(); }
  std::vector<Token> values() const {
    std::vector<Token> found;
    for (const Token& t : tokens)
      if (!isBlank(t)) found.push_back(t);
    return found;
  }
  std::vector<Token> tokens;

private:
  size_t count = 0, bytes = 0;
};

// The output of a filter, bounded.
class BoundedFilter : public QPDFObjectHandle::TokenFilter {
protected:
  void put(const std::string& text) {
    written += text.size();
    if (written > kMaxContentBytes) throw Refused();
    write(text);
  }
  void putToken(const Token& t) { put(t.getRawValue()); }

private:
  size_t written = 0;
};

// Wraps each show and image in a numbered sequence under the tag. The
// page's own content is balanced as well: closing operators with nothing to
// close go (viewers ignore them; inside the wrapping q … Q they would close
// it), what stays open is closed at the end.
class MarkingFilter : public BoundedFilter {
public:
  using ShowSeen = std::function<void(const std::string&, const std::vector<ShowOperand>&)>;
  MarkingFilter(const std::string& tag, bool wrap, std::function<bool(const std::string&)> isImage,
                ShowCounter counted, ShowSeen seen)
      : tag(tag), wrap(wrap), isImage(std::move(isImage)), counted(std::move(counted)), seen(std::move(seen)) {}

  void handleToken(const Token& token) override {
    if (!started) {
      if (wrap) put("q\n");
      started = true;
    }
    // Broken content reads differently in every viewer: what the edit
    // appends could be taken into it.
    if (token.getType() == QPDFTokenizer::tt_bad) throw Damaged();
    if (pending.empty() && isBlank(token)) return path.empty() ? putToken(token) : path.push_back(token);
    if (token.getType() != QPDFTokenizer::tt_word) return pending.add(token);
    const std::string& op = token.getValue();
    if (!inInlineImage && !isOperator(op)) return pending.clear();
    if (!inInlineImage && wrap) clips.follow(op, pending.values());
    if (!inInlineImage && takesPath(token)) return;
    if (inInlineImage) {
      pending.add(token);
      if (op == "EI") {
        inInlineImage = false;
        emitMarked();
      }
      return;
    }
    if (op == "BI") {
      flush();
      inInlineImage = true;
      return pending.add(token);
    }
    if (wrap && !balance(op)) return flush();
    followFont(op);
    if (isShow(op)) {
      // How many codes the show draws, so that an edit can tell its glyphs
      // apart; only where its font says how long a code is.
      const std::vector<ShowOperand> drawn = drawnOperands(op, pending.values());
      const ShowCodes codes = counted ? counted(text.back().font, drawn, text.back().spacing()) : ShowCodes();
      if (seen) seen(text.back().font, drawn);
      pending.add(token);
      return emitMarked(codes, true);
    }
    if (op == "Do" && namedImage()) {
      pending.add(token);
      return emitMarked();
    }
    if (op == "Do" || op == "gs") {
      const auto args = pending.values();
      if (!args.empty() && args.back().getType() == QPDFTokenizer::tt_name)
        op == "Do" ? formsDrawn.push_back(args.back().getValue()) : void(statesSet.insert(args.back().getValue()));
    }
    flush();
    putToken(token);
  }

  void handleEOF() override {
    if (!started && wrap) put("q\n");
    flushPath();
    flush();
    if (!wrap) return;
    std::string closing = "\n";
    if (inText) closing += "ET\n";
    for (; marks > 0; --marks) closing += "EMC\n";
    for (; saves > 0; --saves) closing += "Q\n";
    put(closing + "Q\n");
  }

  // The names of the forms this content draws, in the order it draws them.
  std::vector<std::string> formsDrawn;
  std::set<std::string> statesSet;  // by `gs`
  long nextId = 0;

private:
  // False for a closing operator with nothing to close, which is left out.
  bool balance(const std::string& op) {
    if (op == "q" && ++saves > kMaxNesting) throw Refused();
    if ((op == "BMC" || op == "BDC") && ++marks > kMaxNesting) throw Refused();
    if (op == "Q") return saves > 0 && saves-- > 0;
    if (op == "EMC") return marks > 0 && marks-- > 0;
    if (op == "BT") inText = true;
    if (op == "ET") return inText && !(inText = false);
    return true;
  }
  bool namedImage() const {
    const auto args = pending.values();
    return !args.empty() && args.back().getType() == QPDFTokenizer::tt_name && isImage(args.back().getValue());
  }
  void followFont(const std::string& op) {
    if (op == "q") text.push_back(text.back()), clipped.push_back(clipped.back()), movedInText.push_back(movedInText.back());
    if (op == "Q" && text.size() > 1) text.pop_back(), clipped.pop_back(), movedInText.pop_back();
    if (op == "W" || op == "W*") clipped.back() = true;
    if (op == "BT" || op == "ET") textOpen = op == "BT";
    if (op == "cm" && textOpen) movedInText.back() = true;
    if (op != "Tf" && op != "Tc" && op != "Tw" && op != "\"") return;
    const auto args = pending.values();
    if (op == "Tf" && args.size() == 2 && args[0].getType() == QPDFTokenizer::tt_name) {
      text.back().font = args[0].getValue();
      text.back().size = number(args[1]);
    }
    if (op == "Tc" && args.size() == 1) text.back().character = number(args[0]);
    if (op == "Tw" && args.size() == 1) text.back().word = number(args[0]);
    if (op == "\"" && args.size() == 3) text.back().word = number(args[0]), text.back().character = number(args[1]);
  }
  void emitMarked(ShowCodes codes = {}, bool show = false) {
    // Whether a clip is set where it draws, for an edit that moves what it
    // draws: pdfium does not always read the clip of an object.
    put("/" + tag + " <</K " + std::to_string(nextId++) +
        (codes.count > 0 ? " /N " + std::to_string(codes.count) : "") +
        (codes.steps ? " /S " + std::to_string(codes.steps > 0 ? 1 : 2) : "") + penOperand(codes.pen) +
        (clipped.back() ? " /W 1" : "") + (movedInText.back() ? " /T 1" : "") +
        (wrap && show ? clipOperand(clips.regions(), clips.followed()) : std::string()) + ">> BDC ");
    flush();
    put(" EMC");
  }
  void flush() {
    for (const Token& t : pending.tokens) putToken(t);
    pending.clear();
  }
  // A small painted path is marked whole as well, so that a deleted line's
  // underline can go with it; a clip, or a path too long to hold, is copied as it is.
  bool takesPath(const Token& token) {
    const std::string& op = token.getValue();
    if (buildsPath(op) && !pathTooLong) {
      if (op == "W" || op == "W*") followFont(op), pathClips = true;
      path.insert(path.end(), pending.tokens.begin(), pending.tokens.end());
      pending.clear();
      path.push_back(token);
      if (path.size() > kMostPathTokens) pathTooLong = true, flushPath();
      return true;
    }
    if (paintsPath(op) && !path.empty()) {
      const bool marked = !pathClips && op != "n";
      if (marked) put("/" + tag + " <</K " + std::to_string(nextId++) + ">> BDC ");
      path.insert(path.end(), pending.tokens.begin(), pending.tokens.end());
      pending.clear();
      path.push_back(token);
      flushPath();
      if (marked) put(" EMC");
      return true;
    }
    flushPath();
    if (paintsPath(op)) pathTooLong = false;
    return false;
  }
  void flushPath() {
    for (const Token& t : path) putToken(t);
    path.clear();
    pathClips = false;
  }

  static constexpr size_t kMostPathTokens = 256;
  const std::string tag;
  const bool wrap;
  std::function<bool(const std::string&)> isImage;
  ShowCounter counted;
  ShowSeen seen;
  // The font and the spacings its shows are set with, per saved state.
  struct TextState {
    std::string font;
    double size = 0, character = 0, word = 0;
    ShowSpacing spacing() const {
      if (character == 0 && word == 0) return {};
      if (!(std::abs(size) > 1e-6)) return {NAN, NAN};
      return {character * 1000 / size, word * 1000 / size};
    }
  };
  std::vector<TextState> text{TextState()};
  std::vector<bool> clipped{false};  // whether a clip is set, per saved state
  // Whether the matrix was changed inside a text object, where readers
  // disagree on it (pdfium places what follows elsewhere), per saved state.
  std::vector<bool> movedInText{false};
  bool textOpen = false;
  ContentClips clips;  // where a growing line of the page stops
  Operands pending;
  std::vector<Token> path;  // a path being built, held until it is painted
  bool pathClips = false, pathTooLong = false;
  bool started = false;
  bool inInlineImage = false;
  bool inText = false;
  long saves = 0;
  long marks = 0;
};

// Copies marked content with the chosen operators removed and no tag left.
// It follows the current transformation and the text line matrix, so that a
// show kept after removed ones in the same line can be set where it stood.
class DroppingFilter : public BoundedFilter {
public:
  // `renameForm`: called for the n-th form this content draws; the name to draw instead.
  // `spliceAt`: the new content for the place of removed show n, drawn in
  // user space, given the fill and the font set there; empty for none.
  // `codeBytes`: the bytes per code of the font of that name, for cutting shows.
  DroppingFilter(const std::string& tag, const ContentDrops& drops, QTransform ctm,
                 std::function<std::string(int, const std::string&, const QTransform&)> renameForm,
                 std::function<std::string(long, const std::string&, const std::string&, int)> spliceAt,
                 std::function<int(const std::string&)> codeBytes)
      : tag("/" + tag), drops(drops), renameForm(std::move(renameForm)), spliceAt(std::move(spliceAt)),
        codeBytes(std::move(codeBytes)) {
    state.ctm = ctm;
  }

  // The names of the forms drawn under their own name, and of those drawn from a copy.
  std::set<std::string> keptForms, copiedForms;

  void handleToken(const Token& token) override {
    if (region) return collectRegion(token);
    if (token.getType() == QPDFTokenizer::tt_name && token.getValue() == tag && pending.empty()) {
      region = true;
      regionTokens.clear();
      regionTokens.push_back(token);
      return;
    }
    if (pending.empty() && isBlank(token)) return putToken(token);
    if (token.getType() != QPDFTokenizer::tt_word) return pending.add(token);
    const std::string op = token.getValue();
    const auto args = pending.values();
    if (drops.onlyKept && (op == "sh" || op == "Do")) return pending.clear();
    if (drops.onlyKept && isPathPaint(op)) {
      // A path still clips where its W asked: only its paint goes.
      flush();
      return put("n");
    }
    if (op == "Do" && !args.empty() && args.back().getType() == QPDFTokenizer::tt_name) {
      const std::string name = renameForm(formsSeen, args.back().getValue(), state.ctm);
      if (!name.empty()) {
        ++formsSeen;
        (name == args.back().getValue() ? keptForms : copiedForms).insert(args.back().getValue());
        if (name != args.back().getValue()) {
          for (Token& t : pending.tokens)
            if (t.getType() == QPDFTokenizer::tt_name && t.getValue() == args.back().getValue())
              t = Token(QPDFTokenizer::tt_name, name);
        }
      }
    }
    if (op == "Td" || op == "TD" || op == "T*") restoreLine();
    follow(op, args);
    flush();
    putToken(token);
  }

  void handleEOF() override {
    if (region) {
      for (const Token& t : regionTokens) putToken(t);
      region = false;
    }
    flush();
  }

private:
  struct GraphicsState {
    QTransform ctm;
    double leading = 0;
    double rise = 0;
    std::string font;
    double scale = 100;  // Tz
    // The fill as the content set it, operators and all: new words in a
    // line filled with a pattern are filled with it too.
    std::string fillSpace, fillColour;
  };

  // The header /tag <</K n>> BDC, one blank, the operands and operator, one
  // blank, EMC: the blanks are the marking's own.
  void collectRegion(const Token& token) {
    if (regionTokens.size() > kMaxOperandTokens) throw Refused();
    if (!isWord(token, "EMC")) {
      regionTokens.push_back(token);
      return;
    }
    region = false;
    long id = -1;
    size_t body = regionTokens.size();
    for (size_t i = 0; i < regionTokens.size(); ++i) {
      const Token& t = regionTokens[i];
      if (t.getType() == QPDFTokenizer::tt_integer && id < 0) id = std::stol(t.getValue());
      if (isWord(t, "BDC")) {
        body = i + 2;  // the blank the marking put after it
        break;
      }
    }
    std::vector<Token> inner(regionTokens.begin() + long(std::min(body, regionTokens.size())), regionTokens.end());
    if (!inner.empty() && inner.back().getType() == QPDFTokenizer::tt_space) inner.pop_back();
    const std::string op = inner.empty() || inner.back().getType() != QPDFTokenizer::tt_word ? std::string()
                                                                                             : inner.back().getValue();
    std::vector<Token> args;
    for (size_t i = 0; i + 1 < inner.size(); ++i)
      if (!isBlank(inner[i])) args.push_back(inner[i]);
    const bool show = isShow(op);
    if (show) {
      if (const auto cut = drops.cuts.find(id); cut != drops.cuts.end()) return drawCut(op, args, cut->second, id);
    }
    if (const auto carried = drops.carried.find(id); carried != drops.carried.end()) {
      put("q " + matrixOperands(carried->second) + "cm ");
      for (const Token& t : inner) putToken(t);
      put(" Q");
      return;
    }
    if (drops.ids.count(id)) {
      // A removed ' or " still moves to the next line, and " still sets the spacings.
      moveToNextLine(op, args);
      if (show) {
        follow(op, args);
        pull = true;
      }
      drawNewContent(id);
      return;
    }
    // Set where its first glyph stood, a TJ no longer moves by the numbers
    // before that glyph: the place holds them already.
    const bool placed = show && pull && (op == "Tj" || op == "TJ") && placeAtOrigin(id);
    if (op == "'" || op == "\"") restoreLine();
    bool leading = placed && op == "TJ";
    for (const Token& t : inner) {
      const QPDFTokenizer::token_type_e type = t.getType();
      if (leading && (type == QPDFTokenizer::tt_string || type == QPDFTokenizer::tt_array_close)) leading = false;
      if (leading && (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real)) continue;
      putToken(t);
    }
    if (show) follow(op, args);
    if (show && drops.after.count(id)) {
      drawNewContent(id);
      pull = true;  // the shows after it are set where they stood
    }
  }

  // Sets the show where its first glyph stood; the line matrix it changes
  // with it is put back before anything moves to the next line.
  bool placeAtOrigin(long id) {
    const auto it = drops.origins.find(id);
    return it != drops.origins.end() && placeAt(it->second);
  }
  bool placeAt(const QPointF& origin) {
    bool invertible = false;
    const QTransform toText = (lineMatrix * state.ctm).inverted(&invertible);
    if (!invertible) return false;
    const QPointF p = toText.map(origin);
    if (!lineChanged) savedLine = lineMatrix;
    lineChanged = true;
    put(" " + matrixOperands(QTransform::fromTranslate(p.x(), p.y() - state.rise) * lineMatrix) + "Tm ");
    pull = false;
    return true;
  }

  // What stays of a cut show, each run of codes where it goes, then the new
  // words meant for its place. The shows after it no longer follow its pen.
  void drawCut(const std::string& op, const std::vector<Token>& args, const ShowCut& cut, long id) {
    const int bytes = codeBytes ? codeBytes(state.font) : 0;
    moveToNextLine(op, args);
    follow(op, args);
    const std::vector<ShowOperand> drawn = drawnOperands(op, args);
    bool newDrawn = false;
    for (const KeptGlyphs& kept : cut.kept) {
      if (kept.afterNew && !newDrawn) {
        drawNewContent(id);
        newDrawn = true;
      }
      if (kept.between && !newDrawn) drawNewContent(id, kept.beforeWrite);
      const bool moved = kept.origin.has_value();
      if (moved && !placeAt(*kept.origin)) throw CutRefused();
      const std::string shown = cut.whole ? wholeShow(drawn, !moved)
                                          : keptShow(drawn, bytes, cut.codes, kept.from, kept.to, !moved && kept.from == 0);
      if (shown.empty()) throw CutRefused();
      if (kept.narrow != 1.0) put(" " + formatNumber(state.scale * kept.narrow) + " Tz");
      put(" " + shown + " ");
      if (kept.narrow != 1.0) put(formatNumber(state.scale) + " Tz ");
    }
    if (!newDrawn) drawNewContent(id);
    pull = true;
  }

  // What ' and " do besides drawing: move to the next line, " setting the spacings first.
  void moveToNextLine(const std::string& op, const std::vector<Token>& args) {
    if (op != "'" && op != "\"") return;
    restoreLine();
    if (op == "\"" && args.size() == 3) put(" " + args[0].getRawValue() + " Tw " + args[1].getRawValue() + " Tc");
    put(" T*");
  }
  // The text object is ended for the new content and opened again on the
  // line it was on; the state the shows after it rely on comes back with Q.
  void drawNewContent(long id, int below = std::numeric_limits<int>::max()) {
    bool invertible = false;
    const QTransform back = state.ctm.inverted(&invertible);
    if (!invertible || !spliceAt) return;
    const std::string content = spliceAt(id, state.fillSpace + " " + state.fillColour, state.font, below);
    if (content.empty()) return;
    put(std::string(inText ? "\nET" : "") + "\nq " + matrixOperands(back) + "cm\n" + content + "Q\n");
    if (inText) put("BT " + matrixOperands(lineMatrix) + "Tm ");
    lineChanged = false;
  }

  void restoreLine() {
    if (!lineChanged) return;
    put(" " + matrixOperands(savedLine) + "Tm ");
    lineChanged = false;
  }

  void follow(const std::string& op, const std::vector<Token>& args) {
    const auto n = [&](size_t i) { return i < args.size() ? number(args[i]) : 0.0; };
    if (op == "q") {
      if (stack.size() >= size_t(kMaxNesting)) throw Refused();
      stack.push_back(state);
    } else if (op == "Q" && !stack.empty()) {
      state = stack.back();
      stack.pop_back();
    } else if (op == "cm" && args.size() == 6) {
      state.ctm = QTransform(n(0), n(1), n(2), n(3), n(4), n(5)) * state.ctm;
    } else if (op == "BT" || op == "ET") {
      lineMatrix = QTransform();
      lineChanged = pull = false;
      inText = op == "BT";
    } else if (op == "TL" && args.size() == 1) {
      state.leading = n(0);
    } else if (op == "Ts" && args.size() == 1) {
      state.rise = n(0);
    } else if (op == "Tz" && args.size() == 1) {
      state.scale = n(0);
    } else if (op == "Tf" && args.size() == 2 && args[0].getType() == QPDFTokenizer::tt_name) {
      state.font = args[0].getValue();
    } else if (op == "cs") {
      state.fillSpace = raw(args) + "cs";
      state.fillColour.clear();
    } else if (op == "sc" || op == "scn") {
      state.fillColour = raw(args) + op;
    } else if (op == "g" || op == "rg" || op == "k") {
      state.fillSpace.clear();
      state.fillColour = raw(args) + op;
    } else if ((op == "Td" || op == "TD") && args.size() == 2) {
      if (op == "TD") state.leading = -n(1);
      lineMatrix = QTransform::fromTranslate(n(0), n(1)) * lineMatrix;
      pull = false;
    } else if (op == "Tm" && args.size() == 6) {
      lineMatrix = QTransform(n(0), n(1), n(2), n(3), n(4), n(5));
      lineChanged = pull = false;
    } else if (op == "T*" || op == "'" || op == "\"") {
      lineMatrix = QTransform::fromTranslate(0, -state.leading) * lineMatrix;
      pull = false;
    }
  }

  static std::string raw(const std::vector<Token>& args) {
    std::string text;
    for (const Token& t : args) text += t.getRawValue() + " ";
    return text;
  }

  void flush() {
    for (const Token& t : pending.tokens) putToken(t);
    pending.clear();
  }

  const std::string tag;
  const ContentDrops& drops;
  std::function<std::string(int, const std::string&, const QTransform&)> renameForm;
  std::function<std::string(long, const std::string&, const std::string&, int)> spliceAt;
  std::function<int(const std::string&)> codeBytes;
  Operands pending;
  bool region = false;
  bool inText = false;
  std::vector<Token> regionTokens;
  GraphicsState state;
  std::vector<GraphicsState> stack;
  QTransform lineMatrix;
  QTransform savedLine;
  bool lineChanged = false;  // a kept show was set by Tm; savedLine is the line matrix
  bool pull = false;         // shows were removed since the line was last positioned
  int formsSeen = 0;
};

// The pieces pdfium appended to the page under the new-content tag, by
// their numbers, and the order it wrote them in.
class PieceCollector : public QPDFObjectHandle::TokenFilter {
public:
  explicit PieceCollector(const std::string& tag) : tag("/" + tag) {}

  std::map<int, std::vector<Token>> pieces;
  std::vector<int> order;

  void handleToken(const Token& token) override {
    if (inPiece) {
      if (isWord(token, "BDC") || isWord(token, "BMC")) ++depth;
      if (isWord(token, "EMC") && depth-- == 0) {
        inPiece = false;
        if (number >= 0 && !pieces.count(number)) order.push_back(number);
        pieces[number] = std::move(body);
        body.clear();
        return;
      }
      body.push_back(token);
    } else if (inHeader) {
      if (token.getType() == QPDFTokenizer::tt_integer && number < 0) number = std::stoi(token.getValue());
      if (isWord(token, "BDC")) {
        inHeader = false;
        inPiece = true;
        depth = 0;
      }
    } else if (token.getType() == QPDFTokenizer::tt_name && token.getValue() == tag) {
      inHeader = true;
      number = -1;
    }
  }

private:
  const std::string tag;
  bool inHeader = false, inPiece = false;
  int number = -1;
  int depth = 0;
  std::vector<Token> body;
};

std::string randomTag() {
  const quint64 value = QRandomGenerator::system()->generate64();
  return "UlvoEdit" + QByteArray::number(value, 16).rightJustified(16, '0').toStdString();
}

std::string filtered(const std::function<void(Pl_Buffer&)>& run) {
  Pl_Buffer buffer("edited content");
  run(buffer);
  const std::unique_ptr<Buffer> data(buffer.getBuffer());
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// What one content (the page's, or a form's copy) draws with: its own
// resources, made its own on the first change so that nobody else's change.
struct Holder {
  Holder(QPDFObjectHandle dict, QPDFObjectHandle inherited) : dict(dict), inherited(inherited) {}

  QPDFObjectHandle dict;       // the page's dictionary or the form's
  QPDFObjectHandle inherited;  // what it reads when it has no resources of its own
  QPDFObjectHandle resources;
  std::set<std::string> ownCategories;
  std::map<std::pair<std::string, QPDFObjGen>, std::string> names;

  QPDFObjectHandle category(const std::string& key) {
    if (!resources.isInitialized()) {
      QPDFObjectHandle had = dict.getKey("/Resources");
      if (!had.isDictionary()) had = inherited;
      resources = had.isDictionary() ? had.shallowCopy() : QPDFObjectHandle::newDictionary();
      dict.replaceKey("/Resources", resources);
    }
    if (ownCategories.insert(key).second) {
      QPDFObjectHandle had = resources.getKey(key);
      resources.replaceKey(key, had.isDictionary() ? had.shallowCopy() : QPDFObjectHandle::newDictionary());
    }
    return resources.getKey(key);
  }

  // The name `object` goes by here; `wanted` when it is free.
  std::string nameFor(const std::string& key, QPDFObjectHandle object, const std::string& wanted) {
    auto [it, added] = names.try_emplace({key, object.getObjGen()});
    if (!added) return it->second;
    QPDFObjectHandle entries = category(key);
    std::string name = wanted;
    for (int n = 1; entries.hasKey(name); ++n) name = wanted + "_" + std::to_string(n);
    entries.replaceKey(name, object);
    return it->second = name;
  }
};

const char* const kResourceCategories[] = {"/Font", "/ExtGState", "/XObject", "/ColorSpace", "/Pattern", "/Shading",
                                           "/Properties"};

}  // namespace

struct PageContentEdit::State {
  // Files drawn on top of the page: their objects are copied into `pdf`
  // as it is written, so they outlive it.
  struct OnTop {
    QByteArray bytes;  // qpdf reads them where they lie
    QTransform matrix;
    std::unique_ptr<QPDF> file;
  };
  std::vector<OnTop> onTop;
  // The fonts the file's pages name, by their /BaseFont.
  std::optional<std::map<std::string, std::vector<QPDFObjectHandle>>> filesFonts;
  QPDF pdf;
  std::optional<QPDFPageObjectHelper> page;
  int pageIndex = -1;
  QByteArray tag;
  bool objectStreams = false;
  // Each marked form with the bytes it had.
  struct Original {
    QPDFObjectHandle form;
    std::shared_ptr<Buffer> data;
    QPDFObjectHandle filter, parameters;
  };
  std::map<QPDFObjGen, Original> marked;
  // The codes the page's content and forms draw, per font object.
  std::map<QPDFObjGen, std::set<unsigned>> drawnCodes;
  // The forms the page's annotations draw in their appearances, which no edit rewrites.
  std::set<QPDFObjGen> annotationForms;
  bool fontThroughState = false;

  // What pdfium generated for the page, read from its file.
  std::unique_ptr<QPDF> generated;
  QPDFObjectHandle generatedResources;
  std::unique_ptr<PieceCollector> collector;
  std::set<int> placed;
  QPDFObjectHandle plainState;  // the default state pdfium's content starts from
  const std::map<int, ShapedPlacement>* shaped = nullptr;
  ShapedTextFonts shapedFonts;
  std::vector<WrittenOwnShow> ownShows;

  void markForms(QPDFObjectHandle resources, const std::vector<std::string>& names, int depth,
                 std::set<QPDFObjGen>& drawing) {
    if (depth > kMaxFormDepth) return;
    for (const std::string& name : names) {
      QPDFObjectHandle form = xobjectNamed(resources, name);
      if (!isFormStream(form) || !form.isIndirect()) continue;
      if (drawing.count(form.getObjGen())) throw SelfDrawing();
      if (marked.count(form.getObjGen())) continue;
      if (marked.size() >= kMaxForms) throw Refused();
      QPDFObjectHandle dict = form.getDict();
      marked[form.getObjGen()] = {form, form.getRawStreamData(), dict.getKey("/Filter"), dict.getKey("/DecodeParms")};
      QPDFObjectHandle own = dict.getKey("/Resources");
      QPDFObjectHandle used = own.isDictionary() ? own : resources;
      MarkingFilter filter(tag.toStdString(), false,
                           [used](const std::string& n) { return isImageStream(xobjectNamed(used, n)); },
                           showCodesIn(used), codesDrawnIn(used, drawnCodes));
      const std::string data = filtered([&](Pl_Buffer& out) { form.filterAsContents(&filter, &out); });
      form.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      fontThroughState = fontThroughState || statePicksFont(used, filter.statesSet);
      drawing.insert(form.getObjGen());
      markForms(used, filter.formsDrawn, depth + 1, drawing);
      drawing.erase(form.getObjGen());
    }
  }

  void collectAnnotationForms() {
    std::vector<std::pair<QPDFObjectHandle, int>> open;
    const auto add = [&](QPDFObjectHandle form, int depth) {
      if (isFormStream(form) && form.isIndirect() && depth <= kMaxFormDepth && annotationForms.size() < kMaxForms &&
          annotationForms.insert(form.getObjGen()).second)
        open.emplace_back(form, depth);
    };
    QPDFObjectHandle annots = page->getObjectHandle().getKey("/Annots");
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
      QPDFObjectHandle appearances = annots.getArrayItem(i).isDictionary()
                                         ? annots.getArrayItem(i).getKey("/AP") : QPDFObjectHandle::newNull();
      for (const char* kind : {"/N", "/R", "/D"}) {
        QPDFObjectHandle shown = appearances.isDictionary() ? appearances.getKey(kind) : QPDFObjectHandle::newNull();
        if (shown.isDictionary() && !shown.isStream())
          for (const std::string& state : shown.getKeys()) add(shown.getKey(state), 1);
        else
          add(shown, 1);
      }
    }
    while (!open.empty()) {
      auto [form, depth] = open.back();
      open.pop_back();
      QPDFObjectHandle xobjects = form.getDict().getKey("/Resources");
      xobjects = xobjects.isDictionary() ? xobjects.getKey("/XObject") : QPDFObjectHandle::newNull();
      if (xobjects.isDictionary())
        for (const std::string& name : xobjects.getKeys()) add(xobjects.getKey(name), depth + 1);
    }
  }

  // Whether a fill as the content set it ("/P0 scn", "/Cs cs 0.5 /P1 scn")
  // names a pattern: the last operand of its scn is a name.
  static bool fillsWithPattern(const std::string& fill) {
    const size_t name = fill.find_last_of('/'), last = fill.find_last_of(' ');
    return fill.size() > 4 && fill.compare(fill.size() - 4, 4, " scn") == 0 && name != std::string::npos &&
           fill.find(' ', name) == last;
  }

  // Generated content less the fill colours it sets, for a piece painted
  // in the fill the page has where it goes.
  static std::vector<Token> withoutFillColour(const std::vector<Token>& tokens) {
    static const std::set<std::string> fills{"g", "rg", "k", "cs", "sc", "scn"};
    std::vector<Token> kept, operands;
    for (const Token& t : tokens) {
      if (t.getType() != QPDFTokenizer::tt_word) {
        operands.push_back(t);
        continue;
      }
      if (!fills.count(t.getValue())) {
        kept.insert(kept.end(), operands.begin(), operands.end());
        kept.push_back(t);
      }
      operands.clear();
    }
    kept.insert(kept.end(), operands.begin(), operands.end());
    return kept;
  }

  // The generated tokens as `holder` draws them: each resource they name is
  // taken over from the generated file and named in the holder's resources.
  std::string generatedText(const std::vector<Token>& tokens, Holder& holder) {
    std::string text;
    for (const Token& t : tokens) {
      if (t.getType() == QPDFTokenizer::tt_name && generatedResources.isDictionary()) {
        bool named = false;
        for (const char* key : kResourceCategories) {
          QPDFObjectHandle entries = generatedResources.getKey(key);
          if (!entries.isDictionary() || !entries.hasKey(t.getValue())) continue;
          QPDFObjectHandle object = entries.getKey(t.getValue());
          if (!object.isIndirect()) object = generated->makeIndirectObject(object);
          text += holder.nameFor(key, pdf.copyForeignObject(object), t.getValue());
          named = true;
          break;
        }
        if (named) continue;
      }
      text += t.getRawValue();
    }
    return text;
  }

  // The pieces meant for the place of removed show `id`, not drawn elsewhere
  // yet, from the plain state pdfium's content expects.
  std::string piecesAt(const ContentDrops& drops, long id, const std::string& fill, const std::string& font,
                       Holder& holder, int below) {
    auto it = drops.splices.find(id);
    if (it == drops.splices.end()) it = drops.after.find(id);
    if (it == drops.after.end()) return {};
    // A pattern is not a colour pdfium or the reading can give: a line
    // written anew in its place is painted with the page's own.
    const bool pattern = fillsWithPattern(fill);
    std::string text;
    for (const int number : it->second) {
      if (number >= below) continue;  // drawn later in this show's place
      bool pageFill = pattern && drops.pageFill.count(number);
      if (shaped)
        if (const auto placement = shaped->find(number); placement != shaped->end())
          pageFill = pageFill || placement->second.pageFill;
      if (const std::string line = shapedAt(number, holder, font, pageFill); !line.empty()) {
        text += pageFill ? "q " + fill + "\n" + line + "Q\n" : line;
        continue;
      }
      if (!collector) continue;
      const auto piece = collector->pieces.find(number);
      if (piece == collector->pieces.end() || !placed.insert(number).second) continue;
      text += pageFill ? "q " + fill + "\n" + generatedText(withoutFillColour(piece->second), holder) + "\nQ\n"
                       : generatedText(piece->second, holder) + "\n";
    }
    if (text.empty()) return {};
    if (!plainState.isInitialized())
      plainState = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /ExtGState /BM /Normal /CA 1 /ca 1 >>"));
    return "0 0 0 RG 0 0 0 rg 1 w 0 J 0 j 10 M [] 0 d 0 Tc 0 Tw 100 Tz 0 Ts 0 Tr " +
           holder.nameFor("/ExtGState", plainState, "/UlvoPlain") + " gs\n" + text;
  }

  // The new objects no place took, drawn after the page's own content in the
  // order pdfium wrote them; whatever else pdfium generated is not taken over.
  std::string rest(Holder& holder) {
    std::vector<Token> tokens;
    for (const int number : collector ? collector->order : std::vector<int>()) {
      if (!placed.insert(number).second) continue;
      const auto& piece = collector->pieces[number];
      tokens.insert(tokens.end(), piece.begin(), piece.end());
      tokens.push_back(Token(QPDFTokenizer::tt_space, "\n"));
    }
    std::string text = tokens.empty() ? std::string() : generatedText(tokens, holder);
    if (shaped)
      for (const auto& [number, placement] : *shaped) text += shapedAt(number, holder);
    for (OnTop& drawn : onTop) text += drawnOnTop(drawn, holder);
    return text.empty() ? std::string() : "q\n" + text + "Q\n";
  }

  // A font the file already has goes by that object, not by a second copy.
  void shareFonts(QPDFObjectHandle form) {
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    if (!fonts.isDictionary()) return;
    if (!filesFonts) {
      filesFonts.emplace();
      std::set<QPDFObjGen> seen;
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        QPDFObjectHandle own = page.getAttribute("/Resources", false);
        QPDFObjectHandle named = own.isDictionary() ? own.getKey("/Font") : QPDFObjectHandle::newNull();
        for (const std::string& name : named.isDictionary() ? named.getKeys() : std::set<std::string>()) {
          QPDFObjectHandle font = named.getKey(name);
          if (font.isIndirect() && font.isDictionary() && seen.insert(font.getObjGen()).second)
            (*filesFonts)[font.getKey("/BaseFont").unparse()].push_back(font);
        }
      }
    }
    for (const std::string& name : fonts.getKeys()) {
      QPDFObjectHandle font = fonts.getKey(name);
      const auto alike = font.isDictionary() ? filesFonts->find(font.getKey("/BaseFont").unparse()) : filesFonts->end();
      if (alike == filesFonts->end()) continue;
      for (const QPDFObjectHandle& had : alike->second)
        if (sameObject(font, had, 0)) {
          fonts.replaceKey(name, had);
          break;
        }
    }
  }

  // The first page of `file` as a form of this one, drawn through `matrix`.
  std::string drawnOnTop(OnTop& drawn, Holder& holder) {
    drawn.file = std::make_unique<QPDF>();
    std::optional<QPDFPageObjectHelper> first = readQpdfPage(*drawn.file, drawn.bytes, 0);
    if (!first) throw Damaged();
    QPDFPageObjectHelper page = *first;
    QPDFObjectHandle form = page.getFormXObjectForPage(false);
    // Its trim box could cut glyphs its page showed: the whole sheet is kept.
    QPDFObjectHandle box = page.getMediaBox();
    if (box.isArray()) form.getDict().replaceKey("/BBox", box);
    const QPDFObjectHandle copied = pdf.copyForeignObject(form);
    shareFonts(copied);
    return "q " + matrixOperands(drawn.matrix) + "cm " + holder.nameFor("/XObject", copied, "/UlvoLines") + " Do Q\n";
  }

  // A line set here, the first time its number is asked for: typed words
  // in `font`, the font the content has here, where it draws them.
  std::string shapedAt(int number, Holder& holder, const std::string& font = {}, bool pageFill = false) {
    if (!shaped) return {};
    const auto it = shaped->find(number);
    if (it == shaped->end() || !placed.insert(number).second) return {};
    ShapedPlacement placement = it->second;
    placement.pageFill = placement.pageFill || pageFill;
    if (placement.own && !font.empty()) {
      QPDFObjectHandle resources = holder.dict.getKey("/Resources");
      if (!resources.isDictionary()) resources = holder.inherited;
      QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
      QPDFObjectHandle used = fonts.isDictionary() ? fonts.getKey(font) : QPDFObjectHandle::newNull();
      const auto drawn = used.isIndirect() ? drawnCodes.find(used.getObjGen()) : drawnCodes.end();
      WrittenOwnShow written;
      const std::string show =
          drawn != drawnCodes.end() ? ownFontShow(used, *placement.own, drawn->second, &written) : std::string();
      if (!show.empty()) {
        ownShows.push_back(std::move(written));
        std::string out = "q BT 0 Tr ";
        const QColor fill = placement.colour.isValid() ? placement.colour : QColor(Qt::black);
        if (!placement.pageFill)
          out += formatNumber(fill.redF()) + " " + formatNumber(fill.greenF()) + " " + formatNumber(fill.blueF()) +
                 " rg ";
        return out + matrixOperands(placement.textMatrix) + "Tm " + font + " " + formatNumber(placement.size) +
               " Tf " + show + "\nET Q\n";
      }
    }
    // Measured in the line's font, the words keep that width in another
    // face; they are narrowed to it, never drawn wider than that face.
    if (placement.own && placement.line) {
      const double width = placement.line->advance(placement.size);
      if (width > 0.01)
        placement.textMatrix =
            QTransform::fromScale(std::min(1.0, placement.own->advance(placement.size) / width), 1) *
            placement.textMatrix;
    }
    return shapedFonts.content(placement, [&](QPDFObjectHandle used) {
      return holder.nameFor("/Font", used, "/UlvoText");
    });
  }

  void readGenerated(const QByteArray& bytes, const std::string& newTag) {
    generated = std::make_unique<QPDF>();
    std::optional<QPDFPageObjectHelper> page = readQpdfPage(*generated, bytes, pageIndex);
    if (!page) throw Damaged();
    generatedResources = page->getAttribute("/Resources", false);
    QPDFObjectHandle contents = page->getObjectHandle().getKey("/Contents");
    collector = std::make_unique<PieceCollector>(newTag);
    // The page's own content is its first stream; pdfium appends after it.
    for (int i = 1; contents.isArray() && i < contents.getArrayNItems(); ++i)
      filtered([&](Pl_Buffer& out) { contents.getArrayItem(i).filterAsContents(collector.get(), &out); });
  }

  // Filters one content (`run` feeds it) with `drops`; forms drawn from it
  // that lose something are drawn from copies named anew in the holder's
  // resources, and a form no longer drawn under its own name leaves them.
  std::string drop(const ContentDrops& drops, Holder& holder, const QTransform& ctm, int depth,
                   const std::function<void(DroppingFilter&, Pl_Buffer&)>& run) {
    QPDFObjectHandle resources = holder.dict.getKey("/Resources");
    if (!resources.isDictionary()) resources = holder.inherited;
    const auto rename = [&](int occurrence, const std::string& name, const QTransform& at) -> std::string {
      QPDFObjectHandle form = xobjectNamed(resources, name);
      if (!isFormStream(form)) return {};
      const auto it = drops.forms.find(occurrence);
      if (it == drops.forms.end() || depth >= kMaxFormDepth || !marked.count(form.getObjGen())) return name;
      if (annotationForms.count(form.getObjGen()) && takesSomething(it->second)) throw DrawnByAnnotation();
      QPDFObjectHandle copy = pdf.makeIndirectObject(form.copyStream());
      QPDFObjectHandle dict = copy.getDict();
      QPDFObjectHandle own = dict.getKey("/Resources");
      Holder inner{dict, own.isDictionary() ? own : resources};
      QPDFObjectHandle matrix = dict.getKey("/Matrix");
      QTransform formMatrix;
      if (matrix.isArray() && matrix.getArrayNItems() == 6) {
        double v[6];
        for (int i = 0; i < 6; ++i) v[i] = matrix.getArrayItem(i).isNumber() ? matrix.getArrayItem(i).getNumericValue() : 0;
        formMatrix = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
      }
      const std::string data = drop(it->second, inner, formMatrix * at, depth + 1,
                                    [&](DroppingFilter& f, Pl_Buffer& out) { form.filterAsContents(&f, &out); });
      copy.replaceStreamData(data, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
      return holder.nameFor("/XObject", copy, name);
    };
    DroppingFilter filter(
        tag.toStdString(), drops, ctm, rename,
        [&](long id, const std::string& fill, const std::string& font, int below) {
          return piecesAt(drops, id, fill, font, holder, below);
        },
        codeBytesIn(resources));
    const std::string data = filtered([&](Pl_Buffer& out) { run(filter, out); });
    // The words taken out of a form must not stay readable in the original.
    for (const std::string& name : filter.copiedForms)
      if (!filter.keptForms.count(name)) holder.category("/XObject").removeKey(name);
    return data;
  }
};

PageContentEdit::PageContentEdit() : d(std::make_unique<State>()) {}
PageContentEdit::~PageContentEdit() = default;

const QByteArray& PageContentEdit::tag() const { return d->tag; }

QByteArray PageContentEdit::newContentTag() const { return d->tag + "New"; }

bool PageContentEdit::setsFontThroughState() const { return d->fontThroughState; }

namespace {

// What a page reaches, copied into a file of its own as it lies (streams
// undecoded). Other pages are not followed: qpdf's own copy reads every
// page of the file to know them, which costs what the file does.
class PageAloneCopy {
 public:
  PageAloneCopy(QPDF& into, QPDFObjectHandle page) : into(into), page(page.getObjGen()) {}
  QPDFObjectHandle copy(QPDFObjectHandle object, int depth = 0) {
    if (depth > 256 || copied.size() > 100000) throw Refused();
    if (object.isIndirect()) {
      const QPDFObjGen id = object.getObjGen();
      if (const auto known = copied.find(id); known != copied.end()) return known->second;
      if (id != page && object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page"))
        return QPDFObjectHandle::newNull();
      if (object.isStream()) {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&into);
        copied.emplace(id, stream);
        const std::shared_ptr<Buffer> raw = object.getRawStreamData();
        stream.replaceStreamData(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                                 QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        QPDFObjectHandle dict = object.getDict();
        for (const std::string& key : dict.getKeys())
          if (key != "/Length") stream.getDict().replaceKey(key, copy(dict.getKey(key), depth + 1));
        return stream;
      }
      QPDFObjectHandle reserved = QPDFObjectHandle::newReserved(&into);
      copied.emplace(id, reserved);
      into.replaceReserved(reserved, direct(object, depth));
      return reserved;
    }
    return direct(object, depth);
  }

 private:
  QPDFObjectHandle direct(QPDFObjectHandle object, int depth) {
    if (object.isArray()) {
      QPDFObjectHandle array = QPDFObjectHandle::newArray();
      for (int i = 0, n = object.getArrayNItems(); i < n; ++i) array.appendItem(copy(object.getArrayItem(i), depth + 1));
      return array;
    }
    if (object.isDictionary()) {
      QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
      const bool isPage = object.isIndirect() && object.getObjGen() == page;
      for (const std::string& key : object.getKeys())
        if (!(isPage && key == "/Parent")) dict.replaceKey(key, copy(object.getKey(key), depth + 1));
      return dict;
    }
    return object.shallowCopy();
  }

  QPDF& into;
  const QPDFObjGen page;
  std::map<QPDFObjGen, QPDFObjectHandle> copied;
};

// The marked page as the only page of a file of its own; what it inherits,
// the layers the file shows or hides and the way it reads (pdfium orders
// a page's text by it) go along.
bool writePageAlone(QPDF& pdf, QPDFPageObjectHelper& page, const std::string& content, QByteArray* out) {
  QPDFObjectHandle object = page.getObjectHandle();
  for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"})
    if (!object.hasKey(key))
      if (QPDFObjectHandle inherited = page.getAttribute(key, false); !inherited.isNull()) object.replaceKey(key, inherited);
  QPDF alone;
  alone.emptyPDF();
  PageAloneCopy copy(alone, object);
  QPDFObjectHandle copied = copy.copy(object);
  copied.replaceKey("/Contents", QPDFObjectHandle::newStream(&alone, content));
  QPDFPageDocumentHelper(alone).addPage(QPDFPageObjectHelper(copied), false);
  for (const char* key : {"/OCProperties", "/ViewerPreferences"})
    if (QPDFObjectHandle value = pdf.getRoot().getKey(key); value.isDictionary())
      alone.getRoot().replaceKey(key, copy.copy(value));
  return writeQpdfToMemory(alone, false, out, true, true);
}

}  // namespace

bool PageContentEdit::begin(const QByteArray& pdf, int pageIndex, bool objectStreams, QByteArray* marked,
                            QString* error, bool pageAlone) {
  const QString unreadable = coreText("Страницу нельзя изменить: файл повреждён.");
  try {
    d->objectStreams = objectStreams;
    d->pageIndex = pageIndex;
    do d->tag = QByteArray::fromStdString(randomTag());
    while (pdf.contains(d->tag));
    d->page = readQpdfPage(d->pdf, pdf, pageIndex, pageAlone);
    if (!d->page) {
      *error = unreadable;
      return false;
    }
    QPDFObjectHandle resources = d->page->getAttribute("/Resources", false);
    MarkingFilter filter(d->tag.toStdString(), true,
                         [resources](const std::string& n) { return isImageStream(xobjectNamed(resources, n)); },
                         showCodesIn(resources), codesDrawnIn(resources, d->drawnCodes));
    const std::string data = filtered([&](Pl_Buffer& out) { d->page->filterContents(&filter, &out); });
    d->fontThroughState = statePicksFont(resources, filter.statesSet);
    std::set<QPDFObjGen> drawing;
    d->markForms(resources, filter.formsDrawn, 1, drawing);
    d->collectAnnotationForms();
    if (pageAlone) {
      if (!writePageAlone(d->pdf, *d->page, data, marked)) {
        *error = unreadable;
        return false;
      }
      d->page.reset();
      return true;
    }
    d->page->getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&d->pdf, data));
    if (!writeQpdfToMemory(d->pdf, false, marked, false, true)) {
      *error = unreadable;
      return false;
    }
    return true;
  } catch (const Refused&) {
    *error = coreText("Содержимое страницы слишком велико или сложно для правки; страница не изменена.");
  } catch (const Damaged&) {
    *error = coreText("Содержимое страницы повреждено; страница не изменена.");
  } catch (const SelfDrawing&) {
    *error = coreText("На странице есть форма, которая рисует саму себя; её текст нельзя изменить.");
  } catch (const std::exception&) {
    *error = unreadable;
  }
  return false;
}

void PageContentEdit::drawOnTop(const QByteArray& pdf, const QTransform& matrix) {
  d->onTop.push_back({pdf, matrix, nullptr});
}

const std::vector<WrittenOwnShow>& PageContentEdit::ownShowsWritten() const { return d->ownShows; }

bool PageContentEdit::finish(const ContentDrops& drops, const QByteArray& generated, QByteArray* result,
                             QString* error) {
  return finish(drops, generated, {}, result, error);
}

bool PageContentEdit::finish(const ContentDrops& drops, const QByteArray& generated,
                             const std::map<int, ShapedPlacement>& shaped, QByteArray* result, QString* error) {
  if (!d->page) return false;
  try {
    if (!generated.isEmpty()) d->readGenerated(generated, newContentTag().toStdString());
    d->shaped = &shaped;
    for (const auto& [number, placement] : shaped)
      if (placement.line) d->shapedFonts.add(*placement.line);
    if (!d->shapedFonts.build(d->pdf)) throw Refused();
    QPDFObjectHandle pageObject = d->page->getObjectHandle();
    QPDFObjectHandle contents = pageObject.getKey("/Contents");
    Holder page{pageObject, d->page->getAttribute("/Resources", false)};
    std::string data = d->drop(drops, page, QTransform(), 0,
                               [&](DroppingFilter& f, Pl_Buffer& out) { contents.filterAsContents(&f, &out); });
    // The page's own content is one balanced q … Q: what follows starts
    // from the default state.
    data += "\n" + d->rest(page);
    // Every form marked for reading gets its bytes back; copies hold the drops.
    for (auto& [id, original] : d->marked)
      original.form.replaceStreamData(original.data, original.filter, original.parameters);
    pageObject.replaceKey("/Contents", QPDFObjectHandle::newStream(&d->pdf, data));
    if (writeQpdfToMemory(d->pdf, d->objectStreams, result, false, true)) return true;
  } catch (const Refused&) {
  } catch (const CutRefused&) {
    *error = coreText("Эту строку нельзя изменить: её глифы не удалось отделить от набранного текста.");
    return false;
  } catch (const DrawnByAnnotation&) {
    *error = coreText("Эту строку нельзя изменить: её рисует и аннотация страницы, где прежний текст остался бы "
                      "виден.");
    return false;
  } catch (const std::exception&) {
  }
  *error = coreText("Не удалось записать изменённое содержимое страницы.");
  return false;
}
