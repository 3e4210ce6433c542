/*
 * Copies the settings into a flat JSON object as they stand, without clamping: an imageDpi of 900
 * is reported as 900, although a run uses 600.
 */
#include "core/pictures/CompressionOptionsJson.h"

QJsonObject compressionOptionsToJson(const CompressionOptions& options) {
  QJsonObject json;
  json.insert(QStringLiteral("imageDpi"), options.imageDpi);
  json.insert(QStringLiteral("jpegQuality"), options.jpegQuality);
  json.insert(QStringLiteral("grayscale"), options.grayscale);
  json.insert(QStringLiteral("recompressSmallImages"), options.recompressSmallImages);
  json.insert(QStringLiteral("rasterizePages"), options.rasterizePages);
  json.insert(QStringLiteral("monochrome"), options.monochrome);
  return json;
}
