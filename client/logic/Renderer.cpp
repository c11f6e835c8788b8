// Scaffolding: replaced by the real piece.
#include "Renderer.h"
namespace kv {
TRenderer::TRenderer(const TPictures& pictures) : pictures_(pictures) {}
void TRenderer::RenderFrame(const TWorldMirror&, int, bool, const QImage&, QImage&, TPanels&) {}
}  // namespace kv
