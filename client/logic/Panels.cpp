// Scaffolding: replaced by the real piece.
#include "Panels.h"
namespace kv {
TPanels::TPanels(const TPictures& pictures, std::mt19937& rng) : pictures_(pictures), rng_(rng) {}
void TPanels::ResetPanels() {}
void TPanels::SetNick(int, std::string_view) {}
void TPanels::LoadPhoto(int, std::string_view) {}
void TPanels::DrawBloodSplat(int) {}
void DrawTransparent(QImage&, int, int, const QImage&, int, int, int, int, QRgb) {}
}  // namespace kv
