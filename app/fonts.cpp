#include "app/fonts.hpp"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace varnicle {

void install_font_substitutions() {
  static const bool installed = [] {
    const QStringList korean_sans = {"Malgun Gothic", "Noto Sans CJK KR",    "Noto Sans KR",
                                     "NanumGothic",   "Apple SD Gothic Neo", "Source Han Sans K"};
    QFont::insertSubstitutions(QString::fromUtf8(REPORT_FACE), korean_sans);
    const QStringList segoe = {"Noto Sans CJK KR", "Noto Sans KR", "Malgun Gothic",
                               "NanumGothic",      "Noto Sans",    "DejaVu Sans"};
    QFont::insertSubstitutions(QString::fromUtf8(HEADING_FACE), segoe);
    return true;
  }();
  static_cast<void>(installed);
}

QFont heading_font() {
  QFont font(QString::fromUtf8(HEADING_FACE), 16);
  font.setBold(true);
  // One list of the installed families, which the font database has loaded
  // for the first widget anyway; QFontDatabase::hasFamily would ask
  // fontconfig once for each name.
  const QStringList installed = QFontDatabase::families();
  if (installed.contains(font.family(), Qt::CaseInsensitive)) {
    // Segoe UI has no Hangul: Qt takes it from another face.
    return font;
  }
  // Qt draws with the first stand-in that is installed.
  for (const QString& stand_in : QFont::substitutes(font.family())) {
    if (installed.contains(stand_in, Qt::CaseInsensitive)) {
      const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(stand_in);
      if (systems.contains(QFontDatabase::Latin) && systems.contains(QFontDatabase::Korean)) {
        font.setStyleStrategy(QFont::NoFontMerging);
      }
      break;
    }
  }
  return font;
}

}  // namespace varnicle
