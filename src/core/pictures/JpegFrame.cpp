/*
 * Walks a JPEG's marker segments up to the first scan, collecting the size and sampling factors
 * from the first frame header on the way. The scan header then tells whether coefficients must be
 * kept, and only in that case are their bytes worked out from the stored sampling factors.
 */
#include "core/pictures/JpegFrame.h"

#include <algorithm>
#include <vector>

std::optional<JpegFrame> readJpegFrame(const QByteArray& data) {
  const auto byte = [&data](qsizetype at) { return at < data.size() ? static_cast<unsigned char>(data[at]) : 0u; };
  if (byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::optional<JpegFrame> frame;
  struct Sampling {
    int h = 1, v = 1;
  };
  std::vector<Sampling> sampling;
  int maxH = 1, maxV = 1;
  bool progressive = false;
  qsizetype at = 2;
  while (at + 4 <= data.size()) {
    if (byte(at) != 0xFF) return std::nullopt;
    const unsigned marker = byte(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // markers without a length
      at += 2;
      continue;
    }
    const qsizetype length = qsizetype(byte(at + 2) << 8 | byte(at + 3));
    // The length counts its own two bytes but not the marker, hence at + 2 + length for the
    // segment's end.
    if (length < 2 || at + 2 + length > data.size()) return std::nullopt;
    // C4, C8 and CC lie in the frame range but mean Huffman tables, a reserved code and arithmetic
    // conditioning.
    const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame && !frame) {
      JpegFrame f;
      f.height = int(byte(at + 5) << 8 | byte(at + 6));
      f.width = int(byte(at + 7) << 8 | byte(at + 8));
      f.components = int(byte(at + 9));
      // 8 fixed bytes, then 3 for each component: its id, its sampling factors and its
      // quantization table.
      if (f.components < 1 || length < 8 + 3 * f.components) return std::nullopt;
      for (int c = 0; c < f.components; ++c) {
        const unsigned factors = byte(at + 11 + 3 * c);
        sampling.push_back(Sampling{std::max(1, int(factors >> 4)), std::max(1, int(factors & 15))});
        maxH = std::max(maxH, sampling.back().h);
        maxV = std::max(maxV, sampling.back().v);
      }
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      frame = f;
    } else if (marker == 0xDA) {
      if (!frame) return std::nullopt;  // image data before any frame header
      frame->manyScans = progressive || int(byte(at + 4)) < frame->components;
      if (!frame->manyScans) return frame;
      // As the decoder sizes its coefficient arrays: each component's blocks,
      // rounded up to whole groups of its sampling factors, 64 of 2 bytes each.
      const auto blocks = [](qint64 pixels, int factor, int most) {
        // With 1000 pixels across and most 2, factor 1 gives 500 samples and 63 blocks; factor 2
        // gives 1000 samples and 125 blocks, rounded up to 126.
        const qint64 count = ((pixels * factor + most - 1) / most + 7) / 8;
        return (count + factor - 1) / factor * factor;
      };
      for (const Sampling& s : sampling)
        frame->coefficientBytes += blocks(frame->width, s.h, maxH) * blocks(frame->height, s.v, maxV) * 128;
      return frame;
    }
    at += 2 + length;
  }
  return std::nullopt;
}
