// Scaffolding: replaced by the real piece.
#include "Client.h"
namespace kv {
TClient::TClient(TClientPort& port, const TPictures& pictures, std::string dir, std::string net,
                 std::uint32_t seed)
    : exeDir(std::move(dir)), netAddress(std::move(net)), rng(seed), panels(pictures, rng),
      port_(port), renderer_(pictures) {}
void TClient::UDP1DataReceived(std::string_view, const std::string&) {}
void TClient::Timer1Timer() {}
void TClient::btConMouseDown() {}
void TClient::btConMouseUp() {}
void TClient::btMdoMouseDown() {}
void TClient::btMdoMouseUp() {}
void TClient::btRadMouseDown() {}
void TClient::FimMouseDown() {}
void TClient::FimMouseUp() {}
bool TClient::FormKeyDown(int, bool) { return false; }
void TClient::SendCommand(std::string_view) {}
void TClient::FindServer() {}
void TClient::RenderFrame() {}
void TClient::LoadBattlefield() {}
}  // namespace kv
