// A tiling window manager floats a window that maps with equal minimum and maximum sizes: each
// of our windows without a parent that would be tiled maps so, and has its own limits back once
// mapped. On X11 that is the plain windows: dialogs and tool windows float by their type.
#include "platform/FloatingWindows.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

using talvor::platform::FloatingWindows;

namespace {

// Keeps the limits its window had as it painted its first frame, the frame that maps it.
class Probe : public QWidget {
  public:
    using QWidget::QWidget;
    std::optional<std::pair<QSize, QSize>> limitsAtFirstFrame;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!limitsAtFirstFrame && windowHandle() != nullptr) {
            limitsAtFirstFrame = {windowHandle()->minimumSize(), windowHandle()->maximumSize()};
        }
    }
};

class platformFloatingWindows : public ::testing::TestWithParam<FloatingWindows::Mapping> {};

TEST_P(platformFloatingWindows, WindowsWithoutAParentMapAtAFixedSizeAndGetTheirLimitsBack) {
    const bool x11 = GetParam() == FloatingWindows::Mapping::AtShow;
    const QSize size(300, 200);
    const QSize ownMinimum(120, 80);
    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Probe>(QWidget& parent)> make;
        bool fixedAtFirstFrame;
        std::pair<QSize, QSize> limitsAfter;
    };
    const Case cases[] = {
        {"a window the user may resize",
         [&](QWidget&) {
             auto w = std::make_unique<Probe>();
             w->setMinimumSize(ownMinimum);
             return w;
         },
         true,
         {ownMinimum, unlimited}},
        {"a tool window",
         [](QWidget&) { return std::make_unique<Probe>(nullptr, Qt::Tool); },
         !x11,
         {QSize(0, 0), unlimited}},
        {"a dialog without a parent",
         [](QWidget&) { return std::make_unique<Probe>(nullptr, Qt::Dialog); },
         !x11,
         {QSize(0, 0), unlimited}},
        {"a dialog with a parent, which floats as it is",
         [](QWidget& parent) { return std::make_unique<Probe>(&parent, Qt::Dialog); },
         false,
         {QSize(0, 0), unlimited}},
        {"a window of a fixed size",
         [&](QWidget&) {
             auto w = std::make_unique<Probe>();
             w->setFixedSize(size);
             return w;
         },
         true,
         {size, size}},
    };
    FloatingWindows floating(GetParam());
    QWidget parent;
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Probe> window = c.make(parent);
        window->resize(size);
        // Each show maps the window anew.
        for (int shown = 0; shown < 2; ++shown) {
            window->limitsAtFirstFrame.reset();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->limitsAtFirstFrame.has_value(); }));
            const std::pair<QSize, QSize> fixed{size, size};
            EXPECT_EQ(*window->limitsAtFirstFrame == fixed, c.fixedAtFirstFrame);
            const auto limits = [&] {
                return std::pair{window->windowHandle()->minimumSize(),
                                 window->windowHandle()->maximumSize()};
            };
            EXPECT_TRUE(QTest::qWaitFor([&] { return limits() == c.limitsAfter; }))
                << "limits " << limits().first.width() << "x" << limits().first.height() << " to "
                << limits().second.width() << "x" << limits().second.height();
            EXPECT_TRUE(window->size() == size)
                << window->width() << "x" << window->height() << " after mapping";
            window->hide();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mappings, platformFloatingWindows,
                         ::testing::Values(FloatingWindows::Mapping::AtFirstFrame,
                                           FloatingWindows::Mapping::AtShow),
                         [](const auto& param) {
                             return param.param == FloatingWindows::Mapping::AtShow ? "AsOnX11"
                                                                                    : "AsOnWayland";
                         });

}  // namespace
