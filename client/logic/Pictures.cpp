// Scaffolding: replaced by the real piece.
#include "Pictures.h"
namespace kv {
const TPictures& Pictures() {
  static const TPictures pictures;
  return pictures;
}
QImage KeyFuchsia(const QImage& picture) { return picture; }
}  // namespace kv
