// SPDX-License-Identifier: MIT
// The PC character set's glyphs, for showing codes outside 32-126 safely.
#pragma once

#include <cstdint>
#include <string>

namespace morv::terminal {

/// Whether a PC character code is drawn the same in every character set
/// (printable ASCII, or 0 as a blank), so that the locale need not be asked.
inline bool DrawnAlike(uint8_t code) { return code == 0 || (code >= 32 && code < 127); }

/// Appends the glyph of a PC character code: UTF-8 when `utf8`, else "?".
/// Never appends a control byte.
void AppendGlyph(uint8_t code, bool utf8, std::string& out);

/// Appends a code point of the Basic Multilingual Plane as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);

/// The PC character code whose glyph is `code_point`, or -1 when none is.
int PcCodeForGlyph(char32_t code_point);

}  // namespace morv::terminal
