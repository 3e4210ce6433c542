/*
 * Checks that a text block acts as a plain value: known defaults, copies that share no visible
 * state, and moves that empty the source yet leave it assignable.
 */
#include "core/text/TextBlock.h"

#include <gtest/gtest.h>

TEST(TextBlock, DefaultsAndValueSemantics) {
  const TextBlock fresh;
  EXPECT_FLOAT_EQ(fresh.fontSize, 10.0f);
  EXPECT_EQ(fresh.color, QColor(Qt::black));
  EXPECT_EQ(fresh.page, 0);
  EXPECT_DOUBLE_EQ(fresh.rotation, 0.0);
  EXPECT_TRUE(fresh.lines.empty());
  EXPECT_TRUE(fresh.image.isNull());

  TextBlock original;
  original.text = QStringLiteral("Договор");
  original.lines.push_back({});
  original.lines.back().words.push_back({QStringLiteral("Договор"), QRectF(1, 2, 3, 4), 100.0f});
  original.image = QImage(4, 4, QImage::Format_ARGB32);
  original.image.fill(Qt::red);

  TextBlock copy = original;
  copy.text += QStringLiteral(" №2");
  copy.lines.front().words.front().text = QStringLiteral("Акт");
  copy.lines.push_back({});
  // QImage shares pixels between copies until one is written, so this write must detach the copy;
  // the original's pixel then still reads opaque red.
  copy.image.setPixel(0, 0, qRgb(0, 0, 255));

  EXPECT_EQ(original.text, QStringLiteral("Договор"));
  // Stops the test here on a wrong count, since front() on an empty list would be undefined.
  ASSERT_EQ(original.lines.size(), 1u);
  EXPECT_EQ(original.lines.front().words.front().text, QStringLiteral("Договор"));
  EXPECT_EQ(original.image.pixel(0, 0), qRgb(255, 0, 0));
}

TEST(TextBlock, MovedFromIsEmptyAndReusable) {
  TextBlock source;
  source.text = QStringLiteral("x");
  source.lines.resize(3);
  TextBlock target = std::move(source);
  EXPECT_EQ(target.lines.size(), 3u);
  // A move that fell back to copying would leave 3 lines here.
  EXPECT_TRUE(source.lines.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.text.isEmpty());
  source = target;
  EXPECT_EQ(source.lines.size(), 3u);

  // Line is moved on its own because moving a block can hand over its whole list without moving
  // any single Line.
  TextBlock::Line line;
  line.spans.resize(2);
  TextBlock::Line moved = std::move(line);
  EXPECT_TRUE(line.spans.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.spans.size(), 2u);
}
