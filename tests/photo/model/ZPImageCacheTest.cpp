/*
 * Checks that ZPImageCache keeps to an entry count and a byte budget by forgetting the entry
 * stored earliest. Reading an entry, or storing the very same image again, leaves its place; a
 * different image makes it the newest, and a null image removes it.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <thread>
#include <vector>

#include "ZPImageCache.h"

// A fresh red square at 4 bytes per pixel: side 4 gives 64 bytes and side 100 gives 40,000, and
// each image has a cacheKey of its own.
static QImage imageCacheTestImage(int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return image;
}

TEST(ZPImageCache, FiftyEntriesForgettingTheOneStoredEarliest) {
  ZPImageCache cache;
  std::vector<QImage> images;
  for (int i = 0; i < 51; ++i) images.push_back(imageCacheTestImage(4));
  for (int i = 0; i < 50; ++i) cache.storeImage(images[i], QString("g%1").arg(i));
  // Reading does not renew an entry, and storing the same image again does not either.
  EXPECT_FALSE(cache.imageForGuid("g0").isNull());
  cache.storeImage(images[0], "g0");
  // The 51st GUID passes the default limit of 50, so g0 goes although it was just read and stored
  // again.
  cache.storeImage(images[50], "g50");
  EXPECT_EQ(cache.count(), 50);
  EXPECT_TRUE(cache.imageForGuid("g0").isNull());
  EXPECT_FALSE(cache.imageForGuid("g1").isNull());
  EXPECT_EQ(cache.imageForGuid("g50").cacheKey(), images[50].cacheKey());

  // A different image for a GUID does renew it: g1 is now the newest.
  cache.storeImage(imageCacheTestImage(4), "g1");
  cache.storeImage(imageCacheTestImage(4), "g51");
  EXPECT_FALSE(cache.imageForGuid("g1").isNull());
  EXPECT_TRUE(cache.imageForGuid("g2").isNull());

  cache.storeImage(QImage(), "g1");
  EXPECT_TRUE(cache.imageForGuid("g1").isNull());
  EXPECT_EQ(cache.count(), 49);
  EXPECT_EQ(cache.byteCount(), 49 * imageCacheTestImage(4).sizeInBytes());
}

TEST(ZPImageCache, ByteBudgetBoundsLargeImages) {
  const qint64 one = imageCacheTestImage(100).sizeInBytes();  // 40,000 bytes
  ZPImageCache cache(3 * one);
  for (int i = 0; i < 10; ++i) cache.storeImage(imageCacheTestImage(100), QString("g%1").arg(i));
  EXPECT_EQ(cache.count(), 3);
  EXPECT_EQ(cache.byteCount(), 3 * one);
  EXPECT_FALSE(cache.imageForGuid("g9").isNull());
  EXPECT_TRUE(cache.imageForGuid("g6").isNull());
  // An image larger than the whole budget is kept alone rather than refused.
  cache.storeImage(imageCacheTestImage(200), "big");
  // 200 x 200 x 4 = 160,000 bytes, which is over the 120,000-byte budget, so g7 to g9 all go.
  EXPECT_EQ(cache.count(), 1);
  EXPECT_FALSE(cache.imageForGuid("big").isNull());
}

TEST(ZPImageCache, ConcurrentStoresAndReadsKeepTheBounds) {
  ZPImageCache cache(20 * imageCacheTestImage(8).sizeInBytes());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; ++i) {
        // Each thread cycles through 70 GUIDs of its own and reads the next thread's, so its reads
        // meet that thread's stores and evictions.
        const QString guid = QString("t%1-%2").arg(t).arg(i % 70);
        cache.storeImage(imageCacheTestImage(8), guid);
        cache.imageForGuid(QString("t%1-%2").arg((t + 1) % 4).arg(i % 70));
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.count(), 20);
  EXPECT_LE(cache.byteCount(), cache.byteBudget());
}
