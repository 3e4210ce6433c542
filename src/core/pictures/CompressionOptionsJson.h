#pragma once
// The JSON form of compression options, as the fit worker reports them.

#include "core/pictures/CompressionOptions.h"

#include <QJsonObject>

// One key per field, named like it.
QJsonObject compressionOptionsToJson(const CompressionOptions& options);
