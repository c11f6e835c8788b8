#pragma once
// The ground the client's drawing benchmarks paint over: 2048 x 2048 of dark green noise, the
// same from run to run.
#include <QImage>
#include <random>

inline QImage Battlefield() {
  QImage field(2048, 2048, QImage::Format_RGB32);
  std::mt19937 rng(7);
  for (int y = 0; y < field.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(field.scanLine(y));
    for (int x = 0; x < field.width(); ++x) line[x] = 0xFF000000u | (rng() & 0x3F3F3Fu) | 0x204020u;
  }
  return field;
}
