/*
 * Reads PDFs with qpdf from bytes in memory, finds single pages and font details in them, and
 * writes the changed document back to bytes. The two openers turn recovery off before parsing, so
 * a damaged file fails instead of being rebuilt. There are two walks down the page tree: one gives
 * up on any disagreement and falls back to the full page list, the other takes the counts as they
 * are. Results are qpdf handles into the caller's QPDF, which has to stay alive while they are
 * used.
 */
#include "core/pdf/QpdfInMemory.h"

#include <algorithm>
#include <exception>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <set>
#include <string>
#include <vector>

void encodeEmptyStreams(QPDF& pdf) {
  // zlib's output for empty input.
  static const std::string nothing("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle dict = object.getDict();
    QPDFObjectHandle length = dict.getKey("/Length");
    // A stream that already names a filter is left alone even at length zero: its bytes belong to
    // that filter.
    if (dict.hasKey("/Filter") || !length.isInteger() || length.getIntValue() != 0) continue;
    object.replaceStreamData(nothing, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
  }
}

bool writeQpdfToMemory(QPDF& pdf, bool objectStreams, QByteArray* out, bool keepStreamData, bool acceptWarnings) {
  encodeEmptyStreams(pdf);
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setLinearization(false);
  if (objectStreams) writer.setObjectStreamMode(qpdf_o_generate);
  if (keepStreamData) writer.setStreamDataMode(qpdf_s_preserve);
  writer.write();
  // Checked after write(), because writing reads the streams and can add warnings to those from
  // parsing. `out` is still untouched here.
  if (pdf.anyWarnings() && !acceptWarnings) return false;
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  if (!buffer || buffer->getSize() == 0) return false;
  *out = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
  return true;
}

namespace {

// Walks down from the root, turning `index` into a position within the chosen kid. With kids of 3,
// 1 and 4 pages, index 5 passes totals 3 and 4, picks the third kid and goes on as 5 - 4 = 1.
// Nothing is returned on any doubt, and readQpdfPage then builds the full list.
std::optional<QPDFPageObjectHelper> pageByCounts(QPDF& reader, int index) {
  QPDFObjectHandle node = reader.getRoot().getKey("/Pages");
  std::set<QPDFObjGen> seen;
  const auto isPage = [](QPDFObjectHandle object) { return object.getKey("/Type").isNameAndEquals("/Page"); };
  // Stops on a loop, on a direct node, or at the 64th node, so a malformed tree cannot keep the
  // walk going.
  while (node.isDictionary() && node.isIndirect() && seen.insert(node.getObjGen()).second && seen.size() < 64) {
    if (isPage(node)) return index == 0 ? std::optional(QPDFPageObjectHelper(node)) : std::nullopt;
    QPDFObjectHandle kids = node.getKey("/Kids"), count = node.getKey("/Count");
    if (!kids.isArray() || !count.isInteger()) return std::nullopt;
    long long total = 0;
    QPDFObjectHandle next;
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) {
      QPDFObjectHandle kid = kids.getArrayItem(i), kidCount = kid.getKey("/Count");
      // A kid that is neither a page nor carries an integer count becomes -1, which ends the walk
      // on the next line.
      const long long pages = isPage(kid) ? 1 : kidCount.isInteger() ? kidCount.getIntValue() : -1;
      if (!kid.isDictionary() || pages < 0) return std::nullopt;
      if (!next.isInitialized() && index < total + pages) {
        next = kid;
        index -= int(total);
      }
      total += pages;
    }
    // The loop keeps summing after the kid is found, because the node's count can only be checked
    // against all its kids.
    if (total != count.getIntValue() || !next.isInitialized()) return std::nullopt;
    node = next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QPDFPageObjectHelper> readQpdfPage(QPDF& reader, const QByteArray& pdf, int pageIndex, bool byCounts) {
  reader.setSuppressWarnings(true);
  reader.setAttemptRecovery(false);
  // qpdf does not copy these bytes: `pdf` has to outlive `reader` and the page returned.
  reader.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
  if (byCounts && pageIndex >= 0)
    if (std::optional<QPDFPageObjectHelper> page = pageByCounts(reader, pageIndex)) return page;
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(reader).getAllPages();
  // A negative index skips the walk by counts and is turned away here, before the cast to size_t
  // could make it huge.
  if (pageIndex < 0 || size_t(pageIndex) >= pages.size()) return std::nullopt;
  return pages[size_t(pageIndex)];
}

std::unique_ptr<QPDF> openQpdfAsIs(const QByteArray& pdf, const QByteArray& password) {
  try {
    auto reader = std::make_unique<QPDF>();
    reader->setSuppressWarnings(true);
    reader->setAttemptRecovery(false);
    reader->processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()), password.constData());
    return reader;
  } catch (const std::exception&) {
    // A wrong password ends here too, as qpdf reports it by an exception.
    return nullptr;
  }
}

// The font's own descriptor wins; otherwise only the first descendant is looked at. The result can
// be null, so callers check it before reading keys.
QPDFObjectHandle fontDescriptorOf(QPDFObjectHandle font) {
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descriptor.isDictionary() && descendants.isArray() && descendants.getArrayNItems() > 0 &&
      descendants.getArrayItem(0).isDictionary())
    descriptor = descendants.getArrayItem(0).getKey("/FontDescriptor");
  return descriptor;
}

// `names` carry their leading slash, as qpdf's dictionary keys do.
bool statePicksFont(QPDFObjectHandle resources, const std::set<std::string>& names) {
  QPDFObjectHandle states = resources.isDictionary() ? resources.getKey("/ExtGState") : QPDFObjectHandle::newNull();
  if (!states.isDictionary()) return false;
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    QPDFObjectHandle state = states.getKey(name);
    return state.isDictionary() && state.hasKey("/Font");
  });
}

// The view points into `name`, which must outlive it. "ABCDEF+Noto" gives "Noto", while a bare
// "ABCDEF+" has only 7 bytes and is returned whole, so stripping never leaves an empty name.
QByteArrayView untaggedFontName(const QByteArray& name) {
  const bool tagged = name.size() > 7 && name.at(6) == '+' &&
                      std::all_of(name.cbegin(), name.cbegin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
  return tagged ? QByteArrayView(name).sliced(7) : QByteArrayView(name);
}

QPDFObjectHandle qpdfPageAt(QPDF& pdf, int index) {
  QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
  std::set<QPDFObjGen> seen;
  while (node.isDictionary() && seen.insert(node.getObjGen()).second) {
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return index == 0 ? node : QPDFObjectHandle::newNull();
    QPDFObjectHandle next = QPDFObjectHandle::newNull();
    for (int i = 0, n = kids.getArrayNItems(); i < n; ++i) {
      QPDFObjectHandle kid = kids.getArrayItem(i);
      if (!kid.isDictionary()) continue;
      QPDFObjectHandle count = kid.getKey("/Count");
      // A kid without a /Kids array counts as one page whatever its type says; a node without an
      // integer count counts as none and is passed over.
      const int pages = kid.getKey("/Kids").isArray() ? (count.isInteger() ? count.getIntValueAsInt() : 0) : 1;
      if (index < pages) {
        next = kid;
        break;
      }
      // Index 5 over kids of 3 and 4 pages becomes 2 after the first, and 2 < 4 picks the second.
      index -= pages;
    }
    node = next;
  }
  return QPDFObjectHandle::newNull();
}

void replacePageContent(QPDF& reader, QPDFPageObjectHelper& page, Pl_Buffer& content) {
  // getBuffer() hands over ownership and needs the pipeline finished first.
  const std::unique_ptr<Buffer> data(content.getBuffer());
  const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  page.getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(&reader, text));
}
