#pragma once
// qpdf over documents held in memory: one page read strictly, its content
// replaced, and the document written back.
//
// qpdf compresses an empty stream to no bytes at all and marks it
// FlateDecode, which other readers take for a truncated stream. Before a
// file goes through qpdf's writer, such streams are given the compressed
// form of nothing instead; what they hold stays empty.

#include <QByteArray>
#include <QByteArrayView>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <optional>
#include <set>
#include <string>

void encodeEmptyStreams(QPDF& pdf);

// Writes `pdf` to memory with its empty streams encoded (and, when asked, its
// objects packed into object streams); false when qpdf had to mend anything
// or wrote nothing, so a caller keeps what it had. Streams are decoded and
// compressed again unless `keepStreamData`: then they are written as they are.
// `acceptWarnings`: content qpdf only read with complaints is written all the same.
bool writeQpdfToMemory(QPDF& pdf, bool objectStreams, QByteArray* out, bool keepStreamData = false,
                       bool acceptWarnings = false);

// Page `pageIndex` of `pdf`, read into `reader` without repairs (a file qpdf
// would have to mend could come out different from what pdfium shows);
// nothing when there is no such page. qpdf's exceptions reach the caller.
// `byCounts`: found through the counts of the page tree's nodes on its way,
// where each agrees with its kids, without reading every page.
std::optional<QPDFPageObjectHelper> readQpdfPage(QPDF& reader, const QByteArray& pdf, int pageIndex,
                                                 bool byCounts = false);

// `pdf` read without repairs, for looking things up as pages are read: a
// file qpdf could only read by repairing it is left alone (its repair could
// take long, and pdfium already made sense of it); null then.
std::unique_ptr<QPDF> openQpdfAsIs(const QByteArray& pdf, const QByteArray& password);

// A font's descriptor; a composite font keeps it in its descendant.
QPDFObjectHandle fontDescriptorOf(QPDFObjectHandle font);
// Whether one of the graphics states `names` of `resources` picks a font,
// which pdfium does not read: the lines it reads are then not those drawn.
bool statePicksFont(QPDFObjectHandle resources, const std::set<std::string>& names);
// A font's name without the subset tag ("ABCDEF+") that pdfium drops.
QByteArrayView untaggedFontName(const QByteArray& name);

// Page `index` as pdfium counts pages, found down the tree by each node's
// count without reading the pages before it (a long document's page list is
// never built for one page); null when there is none, or the tree loops.
QPDFObjectHandle qpdfPageAt(QPDF& pdf, int index);

// Makes what `content` collected the page's one content stream.
void replacePageContent(QPDF& reader, QPDFPageObjectHelper& page, Pl_Buffer& content);
