// Qt's own words in Korean: the translation the window and the tray load.
#include "app/qt_translation.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

namespace varnicle::test {
namespace {

TEST(QtTranslationTest, QtsOwnMenusSpeakKorean) {
#if defined(_WIN32)
  // The Windows build's Qt is qtbase alone, without translations: the Windows
  // package ships Debian's qtbase_ko.qm in the program's translations folder.
  GTEST_SKIP() << "this Qt has no translations of its own";
#endif
  const QString file = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ko.qm";
  ASSERT_TRUE(QFileInfo::exists(file))
      << file.toStdString() << " is missing: scripts/install-deps installs qt6-translations-l10n";
  ASSERT_TRUE(install_qt_translation(*QCoreApplication::instance()));
  // Two of the scroll bar's menu items, as Qt asks for them.
  EXPECT_EQ(QCoreApplication::translate("QScrollBar", "Scroll here").toStdString(),
            "여기로 스크롤");
  EXPECT_EQ(QCoreApplication::translate("QScrollBar", "Bottom").toStdString(), "맨 아래");
}

}  // namespace
}  // namespace varnicle::test
