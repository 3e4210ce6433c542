/*
 * Mends a PDF that pdfium has rewritten, working on it in memory through qpdf.
 * restoreDroppedResources pairs its pages with those of the earlier file and puts back resource
 * names that went missing. repairGeneratedStreams finds content streams that open with pdfium's
 * own prefix, defines the graphics state named there if the page lacks it, and can add a text
 * state reset behind it. Both return true only after a change was written out; otherwise the
 * output is left alone, and exceptions from qpdf end as false.
 */
#include "core/pdf/PdfGeneratedStateRepair.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <exception>
#include <regex>
#include <string>

namespace {

// What pdfium writes at the head of a content stream of its own.
const std::regex& resetPrefix() {
  // Matches a head such as "q 0 0 0 RG 0 0 0 rg 1 w 0 J 0 j /FXE1 gs"; group 1 is then "FXE1",
  // without the slash that qpdf's keys carry.
  static const std::regex prefix(R"(^\s*q\s+0\s+0\s+0\s+RG\s+0\s+0\s+0\s+rg\s+1\s+w\s+0\s+J\s+0\s+j\s+/(FXE\d+)\s+gs)");
  return prefix;
}

bool namesGeneratedState(QPDFObjectHandle states) {
  if (!states.isDictionary()) return false;
  for (const std::string& key : states.getKeys())
    if (key.rfind("/FXE", 0) == 0) return true;
  return false;
}

bool written(QPDF& pdf, QByteArray* out) {
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.setLinearization(false);
  writer.write();
  const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  if (!buffer || buffer->getSize() == 0) return false;
  *out = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
  return true;
}

// The object of `now` that stands for `value` of `was` when pdfium kept it
// under its number, else a copy of it.
QPDFObjectHandle sameOrCopy(QPDF& now, QPDF& was, QPDFObjectHandle value) {
  // copyForeignObject accepts only indirect objects, so a direct value first gets a number in
  // `was`, which is never written out.
  if (!value.isIndirect()) return now.copyForeignObject(was.makeIndirectObject(value));
  QPDFObjectHandle kept = now.getObjectByObjGen(value.getObjGen());
  const auto shape = [](QPDFObjectHandle o) { return o.isStream() ? "stream" + o.getDict().unparse() : o.unparse(); };
  if ((kept.isDictionary() || kept.isStream()) && shape(kept) == shape(value)) return kept;
  return now.copyForeignObject(value);
}

}  // namespace

bool restoreDroppedResources(const QByteArray& before, const QByteArray& password, const QByteArray& after,
                             QByteArray* repaired) {
  try {
    QPDF was, now;
    was.setSuppressWarnings(true);
    now.setSuppressWarnings(true);
    was.processMemoryFile("before.pdf", before.constData(), size_t(before.size()),
                          password.isEmpty() ? nullptr : password.constData());
    now.processMemoryFile("after.pdf", after.constData(), size_t(after.size()));
    std::map<QPDFObjGen, QPDFPageObjectHelper> pagesBefore;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(was).getAllPages())
      pagesBefore.emplace(page.getObjectHandle().getObjGen(), page);
    bool changed = false;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(now).getAllPages()) {
      // Pages are paired by object number and generation; one whose number was no page in the
      // earlier file is skipped.
      const auto it = pagesBefore.find(page.getObjectHandle().getObjGen());
      if (it == pagesBefore.end()) continue;
      QPDFObjectHandle had = it->second.getAttribute("/Resources", false);
      QPDFObjectHandle has = page.getAttribute("/Resources", false);
      if (!had.isDictionary()) continue;
      bool own = false;
      for (const std::string& category : had.getKeys()) {
        QPDFObjectHandle entries = had.getKey(category);
        if (!entries.isDictionary()) continue;
        for (const std::string& name : entries.getKeys()) {
          // Read again for each name, since the step below replaces the category. With F1 and F2
          // before and only F1 now, F2 is added and F1 keeps its present value.
          QPDFObjectHandle present = has.isDictionary() ? has.getKey(category) : QPDFObjectHandle::newNull();
          if (present.isDictionary() && present.hasKey(name)) continue;
          QPDFObjectHandle value = entries.getKey(name);
          if (!own) {
            // The resources may be inherited or shared with other pages, so the page gets its own
            // copy once, before its first change.
            has = has.isDictionary() ? has.shallowCopy() : QPDFObjectHandle::newDictionary();
            page.getObjectHandle().replaceKey("/Resources", has);
            own = true;
          }
          present = has.getKey(category);
          // The shallow copy above still shares its categories, so this one is copied too before a
          // name goes in.
          present = present.isDictionary() ? present.shallowCopy() : QPDFObjectHandle::newDictionary();
          present.replaceKey(name, sameOrCopy(now, was, value));
          has.replaceKey(category, present);
          changed = true;
        }
      }
    }
    if (!changed) return false;
    return written(now, repaired);
  } catch (const std::exception&) {
    return false;
  }
}

bool repairGeneratedStreams(const QByteArray& pdf, bool resetTextState, QByteArray* repaired) {
  // pdfium writes no object streams, so every state name of its own stands
  // in the file as it is: without one there is nothing to parse for.
  if (!pdf.contains("/FXE")) return false;
  // Text state carries over from one content stream of a page to the next, and pdfium's prefix
  // does not set it. These operators restore the initial spacing, scale, leading and rise; the
  // leading space parts them from "gs".
  static const std::string textReset = " 0 Tc 0 Tw 100 Tz 0 TL 0 Ts";
  try {
    QPDF reader;
    reader.setSuppressWarnings(true);
    reader.processMemoryFile("document.pdf", pdf.constData(), size_t(pdf.size()));
    bool changed = false;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(reader).getAllPages()) {
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      if (!resources.isDictionary()) continue;
      QPDFObjectHandle states = resources.getKey("/ExtGState");
      // Only pages pdfium wrote content into carry its state names.
      if (!namesGeneratedState(states)) continue;
      for (QPDFObjectHandle& stream : page.getPageContents()) {
        if (!stream.isStream()) continue;
        // A stream qpdf cannot decode throws here, which ends the repair of the whole file with
        // false.
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        // The prefix and the reset are short, so the pattern never has to run over a whole stream.
        const std::string head(reinterpret_cast<const char*>(data->getBuffer()),
                               std::min<size_t>(data->getSize(), 128));
        std::smatch match;
        if (!std::regex_search(head, match, resetPrefix())) continue;
        const std::string name = "/" + match[1].str();
        // If the stream opens with /FXE2 while the page defines only /FXE1, FXE2 is added with
        // normal blending and full opacity, the initial values of a graphics state.
        if (!states.hasKey(name)) {
          QPDFObjectHandle defaultState = QPDFObjectHandle::newDictionary();
          defaultState.replaceKey("/BM", QPDFObjectHandle::newName("/Normal"));
          defaultState.replaceKey("/CA", QPDFObjectHandle::newInteger(1));
          defaultState.replaceKey("/ca", QPDFObjectHandle::newInteger(1));
          states.replaceKey(name, defaultState);
          changed = true;
        }
        const size_t end = size_t(match.position(0) + match.length(0));
        // A reset already in place is not added twice. Behind a 40-byte prefix its 27 bytes would
        // stand at 40 to 66, well within the 128 read.
        if (!resetTextState || head.compare(end, textReset.size(), textReset) == 0) continue;
        const std::string whole(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        // The new bytes are already decoded, so the old filter and its parameters are cleared with
        // them; left in place, they would make readers decode plain text.
        stream.replaceStreamData(whole.substr(0, end) + textReset + whole.substr(end), QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        changed = true;
      }
    }
    return changed && written(reader, repaired);
  } catch (const std::exception&) {
    return false;
  }
}
