#pragma once
// Between the game and its sound: the sound hears every message the client takes and every turn
// of its session (an observer of the client), is watched with the connection, keeps its volume
// and mute in the settings, and answers the sound's keys with the line the status bar shows.
#include <memory>
#include <string>

#include "client/sound/GameSound.h"
#include "client/view/Client.h"
#include "client/window/ClientSettings.h"
#include "client/window/KeyMap.h"

namespace kv::cli {

class TSoundBridge final : private TClientObserver {
 public:
  // Opens the sound and follows client from now on; both outlive this bridge.
  TSoundBridge(TClient& client, const TClientSettings& settings);

  TGameSound& Sound() { return *sound_; }
  // The sound's answer to key, kept in the settings; "" when key is none.
  std::string Key(TSoundKey key);
  // Called with the connection's watch: engines fall silent when the ticks stop coming.
  void Watch();
  // Another window has the keyboard: the game falls silent until it comes back.
  void SetFocused(bool focused) { sound_->SetFocused(focused); }

 private:
  // What the sound hears from: the own slot, the camera (the own tank, else the watched one), the
  // tanks.
  TScene Scene() const;
  void OnServerMessage(const TClient& client, const TDecodedMessage& message) override;
  void OnSessionEvent(const TClient& client, TSessionEvent event) override;

  TClient& client_;
  const TClientSettings& settings_;
  std::unique_ptr<TGameSound> sound_;
};

}  // namespace kv::cli
