/*
 * Owns the game's sound and feeds it. As an observer of the client it passes each server message
 * to the sound with a snapshot of the tanks and camera and the client's clock, and it resets or
 * sounds the cues on session turns. Volume and mute are loaded from the settings when the bridge
 * is built and saved after each sound key.
 */
#include "client/window/SoundBridge.h"

#include <iostream>

namespace kv::cli {

TSoundBridge::TSoundBridge(TClient& client, const TClientSettings& settings)
    : client_(client),
      settings_(settings),
      sound_(std::make_unique<TGameSound>(
          true, [](const std::string& line) { std::cerr << "korvane: " << line << std::endl; })) {
  sound_->Load(*settings_.Open());
  // The client is followed only after the sound has loaded its settings.
  client_.AddObserver(*this);
}

std::string TSoundBridge::Key(TSoundKey key) {
  std::string line;
  switch (key) {
    case TSoundKey::none:
      return line;
    case TSoundKey::mute:
      line = sound_->ToggleMute();
      break;
    case TSoundKey::quieter:
      line = sound_->ChangeVolume(-1);
      break;
    case TSoundKey::louder:
      line = sound_->ChangeVolume(+1);
      break;
  }
  // Saved after every real sound key; none returns before this.
  sound_->Save(*settings_.Open());
  return line;
}

void TSoundBridge::Watch() {
  sound_->Watch(client_.NowMs());
}

TScene TSoundBridge::Scene() const {
  TScene scene;
  scene.ownSlot = client_.OwnSlot();
  for (int n = 1; n <= kSlots; ++n) {
    const TTankView& v = client_.World().tankViews[std::size_t(n)];
    // The tank views are indexed 1 to kSlots, as the scene's array is.
    scene.tanks[std::size_t(n)] = {v.present != 0, v.x, v.y, v.throttle};
  }
  const TWorldPoint camera = client_.CameraCentre();
  scene.cameraX = camera.x;
  scene.cameraY = camera.y;
  return scene;
}

void TSoundBridge::OnServerMessage(const TClient&, const TDecodedMessage& message) {
  sound_->Heard(message, Scene(), client_.NowMs());
}

void TSoundBridge::OnSessionEvent(const TClient&, TSessionEvent event) {
  switch (event) {
    case TSessionEvent::gotTank:
    case TSessionEvent::promoted:
      sound_->Cues().GotTank();
      break;
    case TSessionEvent::signedOff:
    case TSessionEvent::refused:
    case TSessionEvent::left:
    case TSessionEvent::serverLost:
      sound_->Cues().Reset();
      break;
    // Any other session event leaves the cues as they are.
    default:
      break;
  }
}

}  // namespace kv::cli
