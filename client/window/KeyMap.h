#pragma once
// The keyboard as the window reads it: Qt's keys to the virtual-key codes the client's logic
// knows, and the keys of the sound (M mutes and unmutes, - and + step the volume). Which key does
// what in the game is the player's (KeyBindings.h); these are the codes the logic reads.
namespace kv::cli {

// Qt key to the virtual-key code the logic knows (letters and digits keep their ASCII code); 0
// for a key the logic has no use for.
int VirtualKey(int qtKey);

// A key no action is bound to, as the logic may still read it: letters and digits keep their
// ASCII code (a player in the line picks a tank with 1 to 4); 0 for every other key.
int UnboundKey(int qtKey);

enum class TSoundKey { none, mute, quieter, louder };
// "+" without Shift ("=") is louder too.
TSoundKey SoundKeyOf(int qtKey);

}  // namespace kv::cli
