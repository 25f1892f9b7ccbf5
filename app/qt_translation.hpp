// Qt's own words in the window's language.
//
// Qt draws some texts itself: the scroll bar's context menu (Scroll here,
// Top, Bottom, ...), the standard dialogs' buttons, the text widgets' menus.
// Every text of the program is Korean whatever the desktop's language, so Qt's
// own words are too: its Korean translation, qtbase_ko.qm, from where this
// Qt keeps its translations (Debian's qt6-translations-l10n puts it in
// /usr/share/qt6/translations; the Windows package ships it in the program's
// translations folder, which its qt.conf makes Qt's).
//
// Example:
//   QApplication application(argc, argv);
//   varnicle::install_qt_translation(application);
//
// Thread-safety: the application's thread, before the first window shows.
#pragma once

#include <QCoreApplication>

namespace varnicle {

// Loads qtbase_ko into `app` (it owns the translator). Returns false, and
// leaves Qt's English words, when the file is missing or unreadable: the
// program still runs, only Qt's own menus stay in English.
bool install_qt_translation(QCoreApplication& app);

}  // namespace varnicle
