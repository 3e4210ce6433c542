#pragma once
// One compression run, known to PdfDocument as PdfDocument::CompressionOptions.
// It is declared here, below the facade, so that the raster writer takes it
// without including PdfDocument.h. imageDpi is used clamped to 36..600 and
// jpegQuality to 1..100.
struct CompressionOptions {
  int imageDpi = 150;
  int jpegQuality = 55;
  bool grayscale = false;
  bool recompressSmallImages = true;  // in-place branch: also re-encode images already small enough
  bool rasterizePages = true;         // true: one image per page; false: re-encode image objects only
  bool monochrome = false;            // raster branch: 1-bit Flate pages instead of JPEG
};
