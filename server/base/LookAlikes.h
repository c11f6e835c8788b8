#pragma once
// How a nickname reads on a screen, for the names nobody may take under another spelling: the
// computer-driven tanks' and the banned ones.
#include <string>
#include <string_view>

namespace kv {

// The letters nick reads as: without accents, in upper case, spaces of any kind left out. Both
// cp1252 and two-byte UTF-8 spellings of Latin-1 letters are taken as those letters ("ána",
// "ANA", " ana " and "an\xC3\xA1" all read "ANA").
std::string FoldForLookAlikes(std::string_view nick);

}  // namespace kv
