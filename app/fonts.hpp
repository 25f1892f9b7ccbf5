// The window's font faces, and what stands in for them where they are missing.
//
// The window names the Windows faces it was designed with. Elsewhere Qt would
// take whatever face it finds first, which may have no Hangul at all; the
// substitutions name the faces that look closest and can show Korean.
//
// Thread-safety: the UI thread only.
#pragma once

#include <QFont>

namespace varnicle {

// The face of the heading.
inline constexpr char HEADING_FACE[] = "Segoe UI";
// The face of the report area.
inline constexpr char REPORT_FACE[] = "맑은 고딕";

// Registers the stand-ins for HEADING_FACE and REPORT_FACE with Qt, once per
// process; later calls do nothing. Call it before the first widget uses a
// font. Needs a QApplication.
void install_font_substitutions();

// The heading's font: HEADING_FACE, 16 points, bold; its family() is always
// HEADING_FACE. Where that face is missing and the stand-in that draws it has
// both Latin and Korean, the stand-in draws the heading alone, without other
// faces merged in for characters it lacks: the heading's fixed text needs
// none, and merging would make Qt sort every installed font, once for the
// missing face and once for the stand-in, for each script of the heading,
// before the window is first shown. Call it after install_font_substitutions.
QFont heading_font();

}  // namespace varnicle
