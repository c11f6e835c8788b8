#pragma once
// cp1252 bytes to Unicode, for showing registry texts and errors; Qt 6 has no such codec.
#include <QString>
#include <string_view>

namespace kv {

QString FromCp1252(std::string_view bytes);

}  // namespace kv
