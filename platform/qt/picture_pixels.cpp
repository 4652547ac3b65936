// Build tool: turns the window's pictures into the pixels the program shows, so that the
// program reads them at start-up without an image decoder (whose plugins take longer to find
// than the whole window takes to make).
//
// Usage: picture-pixels IN OUT. Writes every image of IN (an icon has several) in the format
// of picture_pixels.h.
#include "platform/qt/picture_pixels.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture-pixels IN OUT\n");
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  QList<QImage> images;
  for (int i = 0; reader.jumpToImage(i) || i == 0; ++i) {
    QImage image = reader.read();
    if (image.isNull()) break;
    images.push_back(image);
  }
  const QByteArray pixels = sb::qt::PackPixels(images);
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (images.isEmpty() || pixels.isEmpty() ||
      !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pixels) != pixels.size()) {
    std::fprintf(stderr, "picture-pixels: cannot turn %s into %s: %s\n", argv[1], argv[2],
                 qPrintable(reader.errorString()));
    return 1;
  }
  return 0;
}
