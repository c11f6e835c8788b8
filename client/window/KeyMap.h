#pragma once
// The keyboard as the window reads it: Qt's keys to the virtual-key codes the client's logic
// knows, and the keys of the sound (M mutes and unmutes, - and + step the volume).
namespace kv::cli {

// Qt key to the virtual-key code the logic knows (letters and digits keep their ASCII code); 0
// for a key the logic has no use for.
int VirtualKey(int qtKey);

enum class TSoundKey { none, mute, quieter, louder };
// "+" without Shift ("=") is louder too.
TSoundKey SoundKeyOf(int qtKey);

}  // namespace kv::cli
