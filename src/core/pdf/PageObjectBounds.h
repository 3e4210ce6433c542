#pragma once
// Where a page object lies, in pdfium's user space. Caller holds the pdfium lock.

#include "core/pdf/PdfiumApi.h"

#include <QRectF>

#include <optional>
#include <vector>

// Image objects (type 3) by the box around their possibly turned quadrilateral,
// everything else by the plain bounds; empty when pdfium knows neither.
QRectF pageObjectBounds(FPDF_PAGEOBJECT object, int type);

// The box around each path of the object's clip (user space), all of which
// it is drawn inside; nothing where pdfium reports no clip for it, and none
// at all where a path's points cannot be read.
std::optional<std::vector<QRectF>> clipBoxes(FPDF_PAGEOBJECT object);
