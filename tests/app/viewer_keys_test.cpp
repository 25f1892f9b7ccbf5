// The keys every desktop program answers, on the real viewer: each key where
// the user presses it, and what it does there.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <string_view>

#include "tests/app/viewer_test_support.hpp"

namespace varnicle::test {
namespace {

using namespace std::chrono_literals;

class ViewerKeysTest : public ViewerTest {
 protected:
  // A viewer whose first check has ended, its window active.
  ResetCreditViewer& open_active_viewer(CheckStages stages) {
    ResetCreditViewer& viewer = open_settled_viewer(std::move(stages));
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
    return viewer;
  }

  QWidget* focus(const char* object_name) {
    // A popup that closed (the report's menu) may leave the window inactive,
    // and a widget of an inactive window never has the focus.
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
    auto* widget = child<QWidget>(object_name);
    widget->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(wait_until([&] { return widget->hasFocus(); })) << object_name;
    return widget;
  }
};

TEST_F(ViewerKeysTest, EachKeyRechecksOrClosesFromWhereverItIsPressed) {
  enum class Does { kRecheck, kClose };
  struct Case {
    std::string_view name;
    const char* focused;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Does does;
  };
  const Case cases[] = {
      {"Enter on 다시 확인", "refresh_button", Qt::Key_Return, Qt::NoModifier, Does::kRecheck},
      {"keypad Enter on 다시 확인", "refresh_button", Qt::Key_Enter, Qt::KeypadModifier,
       Does::kRecheck},
      {"Space on 다시 확인", "refresh_button", Qt::Key_Space, Qt::NoModifier, Does::kRecheck},
      {"Enter on 닫기", "close_button", Qt::Key_Return, Qt::NoModifier, Does::kClose},
      {"Space on 닫기", "close_button", Qt::Key_Space, Qt::NoModifier, Does::kClose},
      {"F5 in the report", "result_text", Qt::Key_F5, Qt::NoModifier, Does::kRecheck},
      {"F5 on 닫기", "close_button", Qt::Key_F5, Qt::NoModifier, Does::kRecheck},
      {"Ctrl+R in the report", "result_text", Qt::Key_R, Qt::ControlModifier, Does::kRecheck},
      {"Ctrl+R on 다시 확인", "refresh_button", Qt::Key_R, Qt::ControlModifier, Does::kRecheck},
      {"Escape in the report", "result_text", Qt::Key_Escape, Qt::NoModifier, Does::kClose},
      {"Escape on 다시 확인", "refresh_button", Qt::Key_Escape, Qt::NoModifier, Does::kClose},
      {"Ctrl+W in the report", "result_text", Qt::Key_W, Qt::ControlModifier, Does::kClose},
      {"Ctrl+W on 닫기", "close_button", Qt::Key_W, Qt::ControlModifier, Does::kClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<StageLog>();
    ResetCreditViewer& viewer = open_active_viewer(recording_stages(log, "보고서"));
    ASSERT_EQ(log->reads, 1);
    QTest::keyClick(focus(c.focused), c.key, c.modifiers);
    if (c.does == Does::kRecheck) {
      EXPECT_FALSE(viewer.shutting_down);
      ASSERT_TRUE(wait_until([&] { return log->reads == 2; })) << "no check ran";
      ASSERT_TRUE(wait_until_idle());
      EXPECT_TRUE(window_->isVisible());
    } else {
      // Exactly as 닫기: the window hides at once and is gone by the next
      // turn of the event loop; no check starts.
      EXPECT_TRUE(viewer.shutting_down);
      EXPECT_FALSE(window_->isVisible());
      ASSERT_TRUE(wait_until([&] { return window_.isNull(); }));
      EXPECT_EQ(log->reads, 1);
    }
    viewer_.reset();
    delete window_.data();
  }
}

TEST_F(ViewerKeysTest, RecheckKeysDoNothingWhileACheckRuns) {
  struct Case {
    std::string_view name;
    const char* focused;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"F5", "result_text", Qt::Key_F5, Qt::NoModifier},
      {"Ctrl+R", "result_text", Qt::Key_R, Qt::ControlModifier},
      {"Enter on the disabled 다시 확인", "refresh_button", Qt::Key_Return, Qt::NoModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<StageLog>();
    ResetCreditViewer& viewer = open_viewer(recording_stages(log, "보고서", /*gated=*/true));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    ASSERT_TRUE(wait_until([&] { return log->reads == 1; }));
    ASSERT_FALSE(viewer.refresh_button->isEnabled());
    // A disabled button keeps no focus of its own; the key goes to it all the
    // same, as it would to whatever holds the focus.
    QWidget* target = child<QWidget>(c.focused);
    if (target->isEnabled()) {
      target = focus(c.focused);
    }
    QTest::keyClick(target, c.key, c.modifiers);
    log->gate.open();
    ASSERT_TRUE(wait_until_idle());
    QApplication::processEvents();
    EXPECT_EQ(log->reads, 1) << "a second check started while one ran";
    EXPECT_FALSE(viewer.shutting_down);
    viewer_.reset();
    delete window_.data();
  }
}

// What showed when the key was pressed: the menu's items and the one it
// started on. Empty when no menu opened within five seconds.
struct MenuSeen {
  QStringList items;
  QString active;
};

MenuSeen menu_opened_by(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  MenuSeen seen;
  QTimer probe;
  probe.setInterval(10);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The menu runs its own event loop inside the key press: it is looked at
  // and closed from there.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    const bool late = std::chrono::steady_clock::now() > deadline;
    if (menu == nullptr || (menu->activeAction() == nullptr && !late)) {
      if (late) {
        probe.stop();
      }
      return;
    }
    for (const QAction* action : menu->actions()) {
      seen.items << action->text();
    }
    seen.active = menu->activeAction() ? menu->activeAction()->text() : QString();
    probe.stop();
    menu->close();
  });
  probe.start();
  QTest::keyClick(target, key, modifiers);
  return seen;
}

TEST_F(ViewerKeysTest, ShiftF10AndTheMenuKeyOpenTheReportsMenuOnItsFirstItemThatCanBeChosen) {
  struct Case {
    std::string_view name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool selection;
    const char* active;
  };
  const Case cases[] = {
      {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, false, "모두 선택"},
      {"the Menu key", Qt::Key_Menu, Qt::NoModifier, false, "모두 선택"},
      {"Shift+F10 with a selection", Qt::Key_F10, Qt::ShiftModifier, true, "복사"},
  };
  ResetCreditViewer& viewer = open_active_viewer(recording_stages(log_, "보고서 첫 줄\n둘째 줄"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* report = focus("result_text");
    if (c.selection) {
      viewer.result_text->set_selection(0, 3);
    } else {
      viewer.result_text->set_caret(0);
    }
    const MenuSeen seen = menu_opened_by(report, c.key, c.modifiers);
    EXPECT_EQ(seen.items, (QStringList{QStringLiteral("복사"), QStringLiteral("모두 선택")}));
    EXPECT_EQ(seen.active.toStdString(), c.active);
    EXPECT_TRUE(window_->isVisible());
  }
  // F10 alone is no menu key.
  EXPECT_TRUE(menu_opened_by(focus("result_text"), Qt::Key_F10, Qt::NoModifier).items.isEmpty());
}

}  // namespace
}  // namespace varnicle::test
