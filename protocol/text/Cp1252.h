#pragma once
// Text crosses the windows' edge here, in both programs: the wire, the files and the logic hold
// cp1252 bytes (Cp1252Table.h), the widgets and Qt's file names hold QString.
#include <QString>
#include <string>
#include <string_view>

namespace kv {

// A character that cp1252 cannot hold becomes '?' (one per character, surrogate pairs included).
std::string ToCp1252(const QString& text);
// Each byte to its character; the five unused bytes map to the control characters of their
// number, and ToCp1252 takes those back to the same bytes.
QString FromCp1252(std::string_view bytes);

}  // namespace kv
