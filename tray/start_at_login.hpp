// "로그인할 때 시작": the user's own autostart entry for varnicle-tray, written
// and removed only when the user ticks or clears the menu item. On the free
// desktops it is the XDG autostart file
// $XDG_CONFIG_HOME/autostart/varnicle-tray.desktop (~/.config when unset); on
// Windows the per-user Run key's value "Varnicle Tray", which the installer's
// choice sets too and the uninstaller removes.
//
// Example:
//   const StartAtLogin entry(program_path, {"--every", "15"});
//   entry.enabled();   // whether the entry is there
//   entry.set(true);   // writes it; false removes it
//
// Thread-safety: touches one file or registry value; UI thread.
#pragma once

#include <QString>
#include <QStringList>

namespace varnicle {

class StartAtLogin {
 public:
  // `program`: the absolute path of this program; `arguments` are given to it.
  StartAtLogin(QString program, QStringList arguments);

  // Where the entry is (the file, or the registry value's path).
  QString location() const;
  bool enabled() const;
  // Writes or removes the entry; whether it now is as asked.
  bool set(bool enabled) const;

  // The XDG desktop entry's text.
  QString desktop_entry() const;

 private:
  QString program_;
  QStringList arguments_;
};

}  // namespace varnicle
