#pragma once
// What a JPEG's frame header says, read from the bytes before the first
// scan: the decoder's own view of the picture, before a pixel is decoded.

#include <QByteArray>

#include <optional>

struct JpegFrame {
  int width = 0;
  int height = 0;
  int components = 0;
  // Progressive, or baseline with a first scan that leaves out components:
  // the decoder keeps every coefficient of the picture until its last scan.
  bool manyScans = false;
  // Bytes those coefficients take (two each, in whole blocks); 0 for a
  // picture decoded scan line by scan line.
  qint64 coefficientBytes = 0;
};

// The frame of the JPEG `data`; none when the markers before its first scan
// cannot be walked to a frame header and that scan.
std::optional<JpegFrame> readJpegFrame(const QByteArray& data);
