// A tiling window manager floats a window that maps with equal minimum and maximum sizes: each
// of our windows without a parent that would be tiled maps so, and has its own limits back once
// mapped. On X11 that is the plain windows: dialogs and tool windows float by their type.
#include "platform/FloatingWindows.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>

#include <QEvent>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// Keeps the limits a window had at each of its shows: on X11 the window maps right after, and
// the window manager reads them as it takes the window.
class LimitsAtShow : public QObject {
  public:
    explicit LimitsAtShow(QWidget& widget) : window_(*(widget.winId(), widget.windowHandle())) {
        window_.installEventFilter(this);
    }
    std::vector<std::pair<QSize, QSize>> seen;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            seen.emplace_back(window_.minimumSize(), window_.maximumSize());
        }
        return false;
    }

  private:
    QWindow& window_;
};

std::string described(std::pair<QSize, QSize> limits) {
    return QStringLiteral("%1x%2 to %3x%4")
        .arg(limits.first.width())
        .arg(limits.first.height())
        .arg(limits.second.width())
        .arg(limits.second.height())
        .toStdString();
}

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
        LimitsAtShow atShow(*window);
        const std::pair<QSize, QSize> fixed{size, size};
        // Fixed as it shows on X11; on Wayland only at its first frame.
        const bool fixedAtShow = x11 ? c.fixedAtFirstFrame : c.limitsAfter == fixed;
        // Each show maps the window anew.
        for (int shown = 0; shown < 2; ++shown) {
            window->limitsAtFirstFrame.reset();
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->limitsAtFirstFrame.has_value(); }));
            ASSERT_EQ(atShow.seen.size(), static_cast<size_t>(shown + 1));
            EXPECT_EQ(atShow.seen.back() == fixed, fixedAtShow) << described(atShow.seen.back());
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

const std::pair<QSize, QSize> kOwn{QSize(120, 80), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)};

// A window hidden before it was exposed has its own limits back at once: resized meanwhile,
// its next show is fixed at its new size.
TEST_P(platformFloatingWindows, AWindowHiddenBeforeItMapsMapsAtItsNewSizeNextTime) {
    FloatingWindows floating(GetParam());
    const QSize ownMinimum = kOwn.first;
    const std::pair<QSize, QSize> own = kOwn;
    Probe window;
    window.setMinimumSize(ownMinimum);
    window.resize(300, 200);
    LimitsAtShow atShow(window);
    window.show();
    window.hide();  // before any exposure
    EXPECT_EQ(std::pair(window.windowHandle()->minimumSize(), window.windowHandle()->maximumSize()),
              own);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(atShow.seen.size(), 2u);
    if (GetParam() == FloatingWindows::Mapping::AtShow) {
        EXPECT_EQ(atShow.seen.back(), std::pair(QSize(500, 400), QSize(500, 400)))
            << described(atShow.seen.back());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return std::pair(window.windowHandle()->minimumSize(),
                         window.windowHandle()->maximumSize()) == own;
    }));
    EXPECT_EQ(window.size(), QSize(500, 400));
}

// A window shown maximized, and the strip docked as a panel, keep their own limits: a manager
// does not maximize a window that cannot grow, and places a dock by its type.
TEST_P(platformFloatingWindows, MaximizedWindowsAndDocksKeepTheirOwnLimits) {
    FloatingWindows floating(GetParam());
    const QSize ownMinimum = kOwn.first;
    const std::pair<QSize, QSize> own = kOwn;
    struct Case {
        const char* name;
        std::function<void(QWidget&)> prepare;
    };
    const Case asTheyAre[] = {
        {"shown maximized", [](QWidget& w) { w.setWindowState(Qt::WindowMaximized); }},
        {"a dock",
         [](QWidget& w) { FloatingWindows::leaveAsItIs(*(w.winId(), w.windowHandle())); }},
    };
    for (const Case& c : asTheyAre) {
        SCOPED_TRACE(c.name);
        Probe other;
        other.setMinimumSize(ownMinimum);
        other.resize(300, 200);
        LimitsAtShow seen(other);
        c.prepare(other);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        ASSERT_TRUE(QTest::qWaitFor([&] { return other.limitsAtFirstFrame.has_value(); }));
        ASSERT_EQ(seen.seen.size(), 1u);
        EXPECT_EQ(seen.seen.back(), own) << described(seen.seen.back());
        EXPECT_EQ(*other.limitsAtFirstFrame, own) << described(*other.limitsAtFirstFrame);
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
