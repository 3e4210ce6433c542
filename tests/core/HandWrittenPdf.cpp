/*
 * Builds PDF files from plain object texts, the first being the catalog, and composes documents
 * whose pages are expensive to draw. Objects are collected in one list, and an object's place in
 * that list is its number, so references are made from the list's length at the moment of adding.
 * The catalog and the page tree stand at the front with gaps that are filled once the fields and
 * pages are known. After that the list is serialised, with byte offsets noted as the output grows.
 */
#include "HandWrittenPdf.h"

#include <QFile>
#include <QStringList>

namespace handwritten {

QByteArray buildPdf(const QStringList& objects) {
  QByteArray out("%PDF-1.7\n");
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the number in "1 0 obj".
    // The first object starts at 9, the length of the header line.
    offsets.append(out.size());
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i).toLatin1() + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // A table entry has to be exactly 20 bytes: ten digits padded with zeros and ten more for the
  // rest, so offset 9 gives "0000000009 00000 n " and a line break. Without the blank before the
  // break, readers would look for later entries in the wrong place.
  for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

bool writePdf(const QString& path, const QStringList& objects) {
  QFile file(path);
  // The flush pushes buffered bytes out here, so a full disk makes the call return false instead
  // of passing unnoticed when the file closes. An existing file is replaced.
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(buildPdf(objects)) >= 0 &&
         file.flush();
}

QString stream(const QByteArray& content, const QByteArray& entries) {
  const QByteArray dictionary = entries.isEmpty() ? QByteArray() : entries + ' ';
  // Latin-1 turns each byte into one character and buildPdf turns it back, so binary data survives
  // the trip through QString. /Length counts the content alone, not the line break before
  // endstream.
  return QString::fromLatin1("<< " + dictionary + "/Length " + QByteArray::number(content.size()) + " >>\nstream\n" +
                             content + "\nendstream");
}

bool writeCostlyPages(const QString& path, const QList<CostlyPage>& pages) {
  // qCompress puts a four-byte length before the zlib data. FlateDecode expects the zlib data
  // alone, so those bytes are cut off.
  const auto flate = [](const QByteArray& data) { return qCompress(data, 1).mid(4); };
  const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 1700 2400] ";
  // The order is fixed, because later texts name the font as object 3, the self-drawing form as 4
  // and the form with 20,000 rectangles as 5.
  QStringList objects = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [%1] >> >>", "",
                         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                         stream("/Self Do /Self Do\n", form + "/Resources << /XObject << /Self 4 0 R >> >>"),
                         stream(flate(QByteArray("0 0 1 1 re f\n").repeated(20000)), form + "/Filter /FlateDecode")};
  // Returns the reference to the object just added: with five in the list, the next one is "6 0
  // R".
  const auto add = [&objects](const QString& object) {
    objects << object;
    return QStringLiteral("%1 0 R").arg(objects.size());
  };
  QString group = add(stream("0 0 1 rg 0 0 1700 2400 re f\n", form + "/Group << /S /Transparency >>"));
  // Each round wraps the group made before it. The first group and 37 rounds make 38, and the
  // variable ends up naming the outermost.
  for (int i = 1; i < 38; ++i)
    group = add(stream("/H gs 1 0 0 rg 0 0 1700 2400 re f /G Do\n",
                       form + "/Group << /S /Transparency /K true >> /Resources << /ExtGState << /H << "
                              "/ca 0.5 /BM /Multiply >> >> /XObject << /G " + group.toLatin1() + " >> >>"));
  const QByteArray fill = "0 0 595 842 re f\n";
  const QString said = add(stream("BT /F1 12 Tf 72 700 Td (still here, and read) Tj ET\n")),
                many = add(stream(flate(fill.repeated(400000)), "/Filter /FlateDecode")),
                slow = add(stream(flate(fill.repeated(1500000)), "/Filter /FlateDecode")),
                groups = add(stream("/G Do\n"));
  QStringList kids, fields;
  const auto page = [&](const QString& contents, const QString& size = "595 842", const QString& annots = {}) {
    // The readable line follows the given contents in the array, so it is drawn over them; with no
    // contents it stands alone.
    kids << add(QStringLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %1] /Contents [%2 %3] /Resources << /Font "
                               "<< /F1 3 0 R >> /XObject << /G %4 /Self 4 0 R >> >> %5 >>")
                    .arg(size, contents, said, group, annots));
  };
  const auto field = [&](const QByteArray& appearance, bool named = true) {
    const QString shown = add(stream(appearance, form + "/Resources << /XObject << /Self 4 0 R /Rects 5 0 R >> >>"));
    // The appearance's object number keeps field names distinct within the file.
    const QString naming = named ? QStringLiteral("/FT /Tx /T (f%1) ").arg(objects.size()) : QString();
    // /P names a page that is not in the list yet. If the appearance is object 50, the widget
    // becomes 51 and the page 52, which is the size plus 2, so the page must be the next object
    // added.
    fields << add(QStringLiteral("<< /Type /Annot /Subtype /Widget %1/Rect [0 0 595 842] /F 4 /AP << /N %2 >> "
                                 "/P %3 0 R >>").arg(naming, shown, QString::number(objects.size() + 2)));
    page({}, "595 842", "/Annots [" + fields.last() + "]");
  };
  for (CostlyPage kind : pages) {
    switch (kind) {
      case CostlyPage::Text: page({}); break;
      case CostlyPage::SelfDrawingField: field("/Self Do\n"); break;
      // 750 uses of the form with 20,000 rectangles make 15 million; 5,000 uses make 100 million.
      case CostlyPage::FifteenMillionRectsUnnamedWidget: field(QByteArray("/Rects Do\n").repeated(750), false); break;
      case CostlyPage::HundredMillionRectsField: field(QByteArray("/Rects Do\n").repeated(5000)); break;
      case CostlyPage::FifteenMillionRectsField: field(QByteArray("/Rects Do\n").repeated(750)); break;
      case CostlyPage::Groups: page(groups); break;
      case CostlyPage::PosterGroups: page(groups, "1700 2400"); break;
      case CostlyPage::Fills: page(many); break;
      case CostlyPage::SharedSlowFills: page(slow); break;
      case CostlyPage::CountlessGlyphs:
        page(add(stream(flate("BT /F1 0.005 Tf 20 500 Td (" + QByteArray("ab").repeated(50000) +
                              ") Tj ET\nBT /F1 10 Tf 20 400 Td (" + QByteArray(5000, 'w') + ") Tj ET\n"),
                        "/Filter /FlateDecode")));
        break;
      case CostlyPage::BareFields: {
        QStringList bare;
        // 240 fields to a row give 250 rows, which end at 824.7 pt and so stay on the page. Field
        // 241 is in column 1 of row 1, with the rectangle 2.4 3.3 4.4 6.3.
        for (int i = 0; i < 60000; ++i)
          bare << add(QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Tx /T (b%1) /Rect [%2 %3 %4 %5] /F 4 >>")
                          .arg(i).arg(i % 240 * 2.4).arg(i / 240 * 3.3).arg(i % 240 * 2.4 + 2).arg(i / 240 * 3.3 + 3));
        fields << bare;
        page({}, "595 842", "/Annots [" + bare.join(' ') + "]");
        break;
      }
      case CostlyPage::NamelessParentFields:
      case CostlyPage::NamelessParentFieldsOnSelfDrawingPage: {
        QStringList widgets;
        for (int i = 0; i < 99000; ++i) {
          // An empty object reserves the parent's number, since the hundred children that follow
          // have to name it.
          if (i % 100 == 0) fields << add(QString());
          widgets << add(QStringLiteral("<< /Type /Annot /Subtype /Widget /FT /Tx /T (n%1) /Parent %2 /Rect [0 0 2 2] /F 4 >>")
                             .arg(i).arg(fields.last()));
          // The hundredth child completes a parent: at i = 199, mid(100) yields children 100 to
          // 199. The parent's number is read back from its reference, and its index is one less.
          if (i % 100 == 99) objects[fields.last().section(' ', 0, 0).toInt() - 1] = "<< /Kids [" + widgets.mid(i - 99).join(' ') + "] >>";
        }
        const bool self = kind == CostlyPage::NamelessParentFieldsOnSelfDrawingPage;
        page(self ? add(stream("/Self Do\n")) : QString(), "595 842", "/Annots [" + widgets.join(' ') + "]");
        break;
      }
      case CostlyPage::LongValueField:
        fields << add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (long) /Rect [20 20 575 822] /F 4 /DA (/Helv 0 Tf 0 g) /V (" +
                      QString(4000000, 'w') + ") >>");
        page({}, "595 842", "/Annots [" + fields.last() + "]");
        break;
    }
  }
  objects[0] = objects[0].arg(fields.join(' '));
  objects[1] = QStringLiteral("<< /Type /Pages /Kids [%1] /Count %2 >>").arg(kids.join(' ')).arg(kids.size());
  return writePdf(path, objects);
}

}  // namespace handwritten
