// Pictures as plain pixels: for each image a header of three 32-bit little-endian numbers, its
// width, its height and its format (0: opaque, QImage::Format_RGB32; 1: with alpha,
// QImage::Format_ARGB32_Premultiplied), then its rows, top row first, 4 bytes a pixel in the
// machine's order (little-endian here). Made at build time from the artwork (picture-pixels)
// in the forms a pixmap keeps, read by the program without copying or converting them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace sb::qt {

// The pictures packed; empty if one is empty or too large.
QByteArray PackPixels(const QList<QImage>& images);

// The pictures in `size` bytes at `data`, up to the first one that is cut short or unknown.
// The images use the bytes where they are: they must outlive the images.
QList<QImage> UnpackPixels(const uchar* data, qint64 size);

// The pictures of a resource kept uncompressed (read in place), or else of a file (copied).
QList<QImage> ReadPixels(const QString& path);

}  // namespace sb::qt
