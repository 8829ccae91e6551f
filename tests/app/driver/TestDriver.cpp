// The application as the product starts it (the same start-up, from the same libraries),
// with one test action done in it once it runs: what the app tests need of the running
// program that no user can do from outside it (a crash on purpose, an exception from an
// event handler) or that they read back from its log (where windows open). Never installed.
//
//   talvor-test-driver <action> [--day=<n>] [--picture=<file>] [--day-view-rows=<n>]
//                      [--leave-open] [--looks=<file>]
//
// Actions: nothing, media-check, modules-check, throw-from-event-handler, crash,
// time-menu-windows, mini-calendar, import-locations, strip-items (and the date item's
// highlight as it changes), tutorial, tutorial-over-mini-calendar, google-login,
// google-login-pressed. Everything the driver reports is a log line starting with "test ".
#include "calendarui/CalWindow.h"
#include "calendarui/EditEventController.h"
#include "calendarui/MinnowCalendarController.h"
#include "kit/network/NetworkModule.h"
#include "platform/Log.h"
#include "platform/MediaBackend.h"
#include "platform/Menu.h"
#include "platform/MenuMirror.h"
#include "platform/ModalWindows.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/SoundPlayer.h"
#include "platform/StatusBar.h"
#include "platform/StatusBarPanel.h"
#include "platform/TalvorException.h"
#include "platform/linux/LinuxSystemServices.h"
#include "shell/AppDelegate.h"
#include "shell/CalendarWindows.h"
#include "shell/CustomDateStatusItem.h"
#include "shell/ProgramStart.h"
#include "shell/SettingsWindowHost.h"
#include "shell/StatusItemsController.h"
#include "widgets/DVButton.h"
#include "world/TalvorLocationWinCtrl.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace talvor {
namespace {

using platform::log;

// How often a condition is looked at again while the driver waits for it.
constexpr int kLookEveryMs = 50;

struct DriverOptions {
    QString action;
    std::optional<int> day = {};  // the mini calendar's day; else today
    QString picture = {};         // where the screen is saved at the end; empty: nowhere
    int dayViewRows = 0;          // the day view rows the mini calendar waits for
    bool leaveOpen = false;       // the windows opened stay open, the time menu opens too
};

// Where a test that looks at the screen from outside counts its looks ("--looks"): a window
// opened stays until the test has looked at it whole, however slowly the machine lets it look.
QString looksFile;

int looksSoFar() {
    QFile file(looksFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Calls `then(true)` on the loop once `condition` holds, or `then(false)` after
// `patienceMs`; the condition is looked at every kLookEveryMs.
void waitUntil(QObject& context, std::function<bool()> condition, int patienceMs,
               std::function<void(bool met)> then) {
    if (condition()) {
        QTimer::singleShot(0, &context, [then] { then(true); });
        return;
    }
    if (patienceMs <= 0) {
        then(false);
        return;
    }
    QTimer::singleShot(
        kLookEveryMs, &context,
        [&context, condition = std::move(condition), patienceMs, then = std::move(then)]() mutable {
            waitUntil(context, std::move(condition), patienceMs - kLookEveryMs, std::move(then));
        });
}

// Runs `step` on the loop once every step of the start-up has run.
void whenLaunched(AppDelegate& delegate, std::function<void()> step) {
    if (delegate.hasFinishedLaunching()) {
        QTimer::singleShot(0, &delegate, std::move(step));
        return;
    }
    QObject::connect(&delegate, &AppDelegate::launchFinished, &delegate, std::move(step),
                     Qt::SingleShotConnection);
}

void savePicture(const QString& path) {
    if (!path.isEmpty() && QGuiApplication::primaryScreen() != nullptr) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    }
}

void logFrame(const QString& what, const QRect& f) {
    log(QStringLiteral("test %1 %2 %3 %4 %5")
            .arg(what)
            .arg(f.x())
            .arg(f.y())
            .arg(f.width())
            .arg(f.height()));
}

bool isExposed(const QWidget& w) {
    return w.isVisible() && w.windowHandle() != nullptr && w.windowHandle()->isExposed();
}

// Our windows a user can see, but for the strip.
QList<QWidget*> shownWindows() {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::ToolTip && type != Qt::Popup &&
            w->windowTitle() != QLatin1String("Talvor menu bar")) {
            shown.append(w);
        }
    }
    return shown;
}

// Every shown window exposed, each where it was at the last look: the windows have settled.
class SettledWindows {
  public:
    bool operator()() {
        std::map<QWidget*, QRect> frames;
        for (QWidget* w : shownWindows()) {
            if (!isExposed(*w)) {
                return false;
            }
            frames[w] = w->frameGeometry();
        }
        const bool same = frames == last_;
        last_ = std::move(frames);
        return same;
    }

  private:
    std::map<QWidget*, QRect> last_;
};

// --- Escape in every window -------------------------------------------------------------

using ShownWindows = std::vector<std::pair<QPointer<QWidget>, QString>>;

bool stillShown(const std::pair<QPointer<QWidget>, QString>& shown) {
    return shown.first && shownWindows().contains(shown.first.data());
}

// Whether a click into `w` gives it the keyboard.
bool takesTheKeyboard(const QWidget& w) {
    return !w.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
           !w.testAttribute(Qt::WA_ShowWithoutActivating);
}

void pressEscapeIn(QWidget& w) {
    QPointer<QWidget> target = w.focusWidget() != nullptr ? w.focusWidget() : &w;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    if (target) {
        QApplication::sendEvent(target, &release);
    }
}

// The mini calendar, while it shows.
QWidget* shownMiniCalendar() {
    MinnowCalendarController* calendar = MinnowCalendarController::sharedInstanceIfMade();
    QWidget* window = calendar != nullptr ? calendar->calWindow() : nullptr;
    return window != nullptr && shownWindows().contains(window) ? window : nullptr;
}

// Whether `w` is `window` or one of its own windows, which go with it.
bool isOrBelongsTo(const QWidget* w, const QWidget* window) {
    for (; w != nullptr; w = w->parentWidget()) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

// Presses Escape in the window `windows[next]` as a user would: in the window that has the
// keyboard (where no window manager hands it on, the user clicks into the window first), in
// the control that has it (a modal window waiting over it goes first); waits up to 5 s for it to go
// and logs "test escape <title> closed" or "... still open"; then the next. One at a time, as a
// user goes: closing a window moves the focus. An open mini calendar goes first whichever of our
// windows has the keyboard: a first press that closed it and nothing else is followed by another,
// as the user presses again. Any other window a press closed is a fault of that window's Escape,
// logged as "test escape in <title> also closed <other>". Calls `then` after the last.
void escapeWindows(QObject& context, const std::shared_ptr<ShownWindows>& windows, std::size_t next,
                   const QList<QWidget*>& kept, std::function<void()> then, bool again = false) {
    // A window that came meanwhile (a note an Escape answered) has the keyboard: it goes first.
    for (QWidget* w : shownWindows()) {
        const bool listed = std::any_of(windows->begin(), windows->end(),
                                        [w](const auto& shown) { return shown.first == w; });
        if (!listed && !kept.contains(w)) {
            windows->emplace(windows->begin() + static_cast<std::ptrdiff_t>(next), w,
                             w->windowTitle());
        }
    }
    if (next >= windows->size()) {
        then();
        return;
    }
    // A window a modal window waits over takes no keys: the user answers that one first.
    if (stillShown((*windows)[next]) && (*windows)[next].first->windowHandle() != nullptr) {
        if (const QWindow* modal =
                platform::ModalWindows::waitingOver(*(*windows)[next].first->windowHandle())) {
            const auto it =
                std::find_if(windows->begin() + static_cast<std::ptrdiff_t>(next) + 1,
                             windows->end(), [modal](const auto& shown) {
                                 return shown.first && shown.first->windowHandle() == modal;
                             });
            if (it != windows->end()) {
                std::rotate(windows->begin() + static_cast<std::ptrdiff_t>(next), it, it + 1);
            }
        }
    }
    const QPointer<QWidget> w = (*windows)[next].first;
    if (stillShown((*windows)[next])) {
        w->activateWindow();
    }
    // Asked again until it comes: without a window manager one request was seen to go
    // unanswered right after another window had closed.
    waitUntil(
        context,
        [w] {
            if (!w || !w->isVisible() || !takesTheKeyboard(*w) || w->isActiveWindow()) {
                return true;
            }
            w->activateWindow();
            return false;
        },
        5000,
        [&context, windows, next, w, kept, again, then = std::move(then)](bool) mutable {
            // The other windows as the press finds them, by title.
            auto others = std::make_shared<std::vector<std::pair<QPointer<QWidget>, QString>>>();
            for (QWidget* shown : shownWindows()) {
                if (!isOrBelongsTo(shown, w)) {
                    others->emplace_back(shown, shown->windowTitle());
                }
            }
            const QPointer<QWidget> calendar = shownMiniCalendar();
            const auto gone = [others] {
                std::vector<std::pair<QPointer<QWidget>, QString>> went;
                std::copy_if(others->cbegin(), others->cend(), std::back_inserter(went),
                             [](const auto& o) { return !stillShown(o); });
                return went;
            };
            if (stillShown((*windows)[next])) {
                pressEscapeIn(*w);
            }
            // Until the window goes or another does; then until the windows settle, so that a
            // window the press closed a moment later is seen too.
            waitUntil(
                context,
                [windows, next, gone] { return !stillShown((*windows)[next]) || !gone().empty(); },
                5000,
                [&context, windows, next, kept, again, calendar, gone,
                 then = std::move(then)](bool) mutable {
                    waitUntil(context, SettledWindows(), 1000,
                              [&context, windows, next, kept, again, calendar, gone,
                               then = std::move(then)](bool) mutable {
                                  const bool closed = !stillShown((*windows)[next]);
                                  const auto went = gone();
                                  if (!closed && !again && calendar && went.size() == 1 &&
                                      went.front().first == calendar) {
                                      escapeWindows(context, windows, next, kept, std::move(then),
                                                    true);
                                      return;
                                  }
                                  for (const auto& other : went) {
                                      log(QStringLiteral("test escape in '%1' also closed '%2'")
                                              .arg((*windows)[next].second, other.second));
                                  }
                                  log(QStringLiteral("test escape '%1' %2")
                                          .arg((*windows)[next].second,
                                               closed ? QStringLiteral("closed")
                                                      : QStringLiteral("still open")));
                                  escapeWindows(context, windows, next + 1, kept, std::move(then));
                              });
                });
        });
}

// Presses Escape in every window shown but those of `kept`, the last opened first; then
// `then`.
void escapeWindowsBut(QObject& context, const QList<QWidget*>& kept, std::function<void()> then) {
    auto windows = std::make_shared<ShownWindows>();
    for (QWidget* w : shownWindows()) {
        if (!kept.contains(w)) {
            windows->emplace_back(w, w->windowTitle());
        }
    }
    std::reverse(windows->begin(), windows->end());
    escapeWindows(context, windows, 0, kept, std::move(then));
}

// --- time-menu-windows ------------------------------------------------------------------

// The items of a menu and its submenus that open one of our windows: titles ending in an
// ellipsis, but for the manual (a browser's window).
std::vector<std::pair<platform::Menu*, int>> windowItems(platform::Menu& menu) {
    std::vector<std::pair<platform::Menu*, int>> found;
    for (int i = 0; i < menu.numberOfItems(); ++i) {
        const platform::MenuItem& item = *menu.itemAtIndex(i);
        if (item.hasSubmenu()) {
            const auto inner = windowItems(*item.submenu());
            found.insert(found.end(), inner.begin(), inner.end());
        } else if ((item.title().endsWith(QLatin1String("...")) ||
                    item.title().endsWith(QChar(u'\u2026'))) &&
                   item.title() != QLatin1String("Help/Manual...") &&
                   menu.isItemShownEnabled(item)) {
            found.emplace_back(&menu, i);
        }
    }
    return found;
}

void logWindows() {
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::ToolTip && type != Qt::Popup) {
            logFrame(QStringLiteral("window '%1'").arg(w->windowTitle()), w->frameGeometry());
        }
    }
}

// Does `open`; once the windows it opened have settled, or after `patienceMs` when it opened
// none (an item whose window was open already), logs the place of every window shown ("test
// window <title> x y w h"), then calls `then` with the windows shown before.
void openWindows(QObject& context, const std::function<void()>& open,
                 std::function<void(const QList<QWidget*>& before)> then, int patienceMs = 3000) {
    const QList<QWidget*> before = shownWindows();
    open();
    const auto opened = [before] {
        const QList<QWidget*> now = shownWindows();
        return std::any_of(now.cbegin(), now.cend(),
                           [&](QWidget* w) { return !before.contains(w); });
    };
    waitUntil(
        context,
        [opened, settled = std::make_shared<SettledWindows>()] { return opened() && (*settled)(); },
        patienceMs,
        [&context, before, then = std::move(then)](bool) mutable {
            logWindows();
            if (looksFile.isEmpty()) {
                then(before);
                return;
            }
            // Two looks more: the second began after the windows had settled.
            const int looked = looksSoFar();
            waitUntil(
                context, [looked] { return looksSoFar() >= looked + 2; }, 60000,
                [before, then = std::move(then)](bool) { then(before); });
        });
}

void openTheTimeMenu(AppDelegate& delegate);

// Chooses every window item of the time menu in turn, logging where the windows are after
// each; at the end saves the picture, then presses Escape in every window and calls `then`,
// or with --leave-open opens the time menu over them.
void chooseTimeMenuWindows(AppDelegate& delegate, const DriverOptions& options, std::size_t step,
                           std::function<void()> then) {
    const auto items = windowItems(*delegate.timeMenu());
    if (step >= items.size()) {
        savePicture(options.picture);
        if (options.leaveOpen) {
            openTheTimeMenu(delegate);
            return;
        }
        escapeWindowsBut(delegate, {}, std::move(then));
        return;
    }
    const auto [menu, index] = items[step];
    log(QStringLiteral("test choosing %1").arg(menu->itemAtIndex(index)->title()));
    openWindows(
        // Captured by name: clang 14 cannot capture structured bindings.
        delegate, [menu = menu, index = index] { menu->performActionForItemAtIndex(index); },
        [&delegate, options, step, then = std::move(then)](const QList<QWidget*>&) mutable {
            chooseTimeMenuWindows(delegate, options, step + 1, std::move(then));
        });
}

// Logs where a message box is and whether its texts fit in it: "test box '<title>' x y w h
// text fits" (or "text cut"), then "test box button '<text>' x y w h" for each of its buttons,
// then "test box '<title>' reads: <its text>".
void logBox(const QMessageBox& box) {
    bool fits = true;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&box) || label->text().isEmpty()) {
            continue;
        }
        const QRect inBox(label->mapTo(&box, QPoint(0, 0)), label->size());
        const QSize needed = label->wordWrap() ? QSize(label->minimumSizeHint().width(),
                                                       label->heightForWidth(label->width()))
                                               : label->sizeHint();
        fits = fits && box.rect().contains(inBox) && label->width() >= needed.width() &&
               label->height() >= needed.height();
    }
    logFrame(QStringLiteral("box '%1'").arg(box.windowTitle()), box.frameGeometry());
    log(fits ? QStringLiteral("test box '%1' text fits").arg(box.windowTitle())
             : QStringLiteral("test box '%1' text cut").arg(box.windowTitle()));
    for (const QAbstractButton* button : box.buttons()) {
        logFrame(QStringLiteral("box button '%1'").arg(button->text()),
                 QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
    }
    log(QStringLiteral("test box '%1' reads: %2").arg(box.windowTitle(), box.text()));
}

// Logs the size each window of ours has as it shows, before a window manager or compositor
// has had a say: "test shown <title> w h"; on X11 its window ("test x11 window '<object
// name>' <id>"), and for a message box where it is and whether its texts fit (logBox).
class ShownSizes : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow()) {
                log(QStringLiteral("test shown '%1' %2 %3")
                        .arg(w->windowTitle())
                        .arg(w->width())
                        .arg(w->height()));
                if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                    log(QStringLiteral("test x11 window '%1' %2")
                            .arg(w->objectName())
                            .arg(w->winId()));
                }
                if (const auto* box = qobject_cast<const QMessageBox*>(w)) {
                    // Once laid out and placed, in the next pass of the loop.
                    QTimer::singleShot(0, this, [box = QPointer<const QMessageBox>(box)] {
                        if (box) {
                            logBox(*box);
                        }
                    });
                }
            }
        }
        return false;
    }
};

// --- the windows the settings panes open ------------------------------------------------

using Buttons = std::vector<QPointer<QAbstractButton>>;

// The buttons of a pane that open a window: titles ending in an ellipsis.
std::shared_ptr<Buttons> windowButtons(const QWidget* pane) {
    auto found = std::make_shared<Buttons>();
    if (pane == nullptr) {
        return found;
    }
    for (QAbstractButton* b : pane->findChildren<QAbstractButton*>()) {
        const QString title = b->text();
        if ((title.endsWith(QLatin1String("...")) || title.endsWith(QChar(u'\u2026'))) &&
            b->isVisibleTo(pane->window()) && b->isEnabled()) {
            found->emplace_back(b);
        }
    }
    return found;
}

// Presses each of `buttons` in turn as a user would, logs where the windows are once those it
// opened have settled and presses Escape in them; then `then`.
void pressWindowButtons(AppDelegate& delegate, std::shared_ptr<Buttons> buttons, std::size_t next,
                        std::function<void()> then) {
    if (next >= buttons->size()) {
        then();
        return;
    }
    const QPointer<QAbstractButton> button = (*buttons)[next];
    std::function<void()> onward = [&delegate, buttons, next, then = std::move(then)]() mutable {
        pressWindowButtons(delegate, buttons, next + 1, std::move(then));
    };
    if (!button || !button->isVisible() || !button->isEnabled()) {
        onward();
        return;
    }
    log(QStringLiteral("test pressing %1").arg(button->text()));
    openWindows(
        delegate,
        [button] {
            if (button) {
                button->click();
            }
        },
        [&delegate, onward = std::move(onward)](const QList<QWidget*>& before) mutable {
            escapeWindowsBut(delegate, before, std::move(onward));
        });
}

// Shows every pane of the settings window in turn, as its sidebar button does, and presses
// each button of it that opens a window; then `then`.
void visitSettingsPanes(AppDelegate& delegate, std::size_t row, std::function<void()> then) {
    const auto rows = SettingsWindowHost::paneRows();
    if (row >= rows.size()) {
        then();
        return;
    }
    delegate.doOnMain(rows[row].tag);
    log(QStringLiteral("test pane %1").arg(QString::fromUtf8(rows[row].title)));
    // The pane shown settles before its buttons are pressed.
    waitUntil(
        delegate, SettledWindows(), 3000, [&delegate, row, then = std::move(then)](bool) mutable {
            pressWindowButtons(delegate, windowButtons(delegate.settingsWindow().currentView()), 0,
                               [&delegate, row, then = std::move(then)]() mutable {
                                   visitSettingsPanes(delegate, row + 1, std::move(then));
                               });
        });
}

// Sets an alarm in the Create Alarm pane, as a user fills it in; logs where its confirmation
// shows and presses Escape in it and the settings window; then `then`.
void setAnAlarm(AppDelegate& delegate, std::function<void()> then) {
    delegate.doOnMain(PaneTag::createAlarm);
    QWidget* pane = delegate.settingsWindow().currentView();
    auto* title =
        pane != nullptr ? pane->findChild<QComboBox*>(QStringLiteral("titleBox")) : nullptr;
    auto* minutes =
        pane != nullptr ? pane->findChild<QLineEdit*>(QStringLiteral("inTimeField")) : nullptr;
    auto* set =
        pane != nullptr ? pane->findChild<QPushButton*>(QStringLiteral("setButton")) : nullptr;
    if (title == nullptr || minutes == nullptr || set == nullptr) {
        log(QStringLiteral("test no alarm form"));
        then();
        return;
    }
    title->setEditText(QStringLiteral("Tea"));
    minutes->setText(QStringLiteral("30"));
    log(QStringLiteral("test setting an alarm"));
    openWindows(
        delegate, [set] { set->click(); },
        [&delegate, then = std::move(then)](const QList<QWidget*>&) mutable {
            escapeWindowsBut(delegate, {}, std::move(then));
        },
        // Setting an alarm always opens its window; a busy machine can take its time.
        30000);
}

// --- mini-calendar ----------------------------------------------------------------------

// Opens the mini calendar from the date item and shows a day of its first month; once the
// day view shows the rows asked for, logs the date item's and the calendar's frames and the
// rows of the day view, and saves the picture.
void showMiniCalendarDay(AppDelegate& delegate, const DriverOptions& options) {
    delegate.calendars().showCal();
    const auto calWindow = [] { return MinnowCalendarController::sharedInstance().calWindow(); };
    waitUntil(
        delegate,
        [calWindow] {
            const CalWindow* window = calWindow();
            return window != nullptr && isExposed(*window) && !window->monthViews().empty();
        },
        20000,
        [&delegate, options, calWindow](bool) {
            CalWindow* window = calWindow();
            if (window != nullptr && !window->monthViews().empty()) {
                const CalMonthPtr month = window->monthViews().front()->currMonth();
                platform::NotificationCenter::defaultCenter().post(
                    QStringLiteral("DaySelectedNotitifcation"), platform::senderObject(month.get()),
                    {{QStringLiteral("SelectedDay"), options.day.value_or(month->dayOfToday())}});
            }
            const auto rows = [window = QPointer<CalWindow>(window)]() -> int {
                return window && window->isDayViewShown()
                           ? static_cast<int>(window->editEventController()->eventViews().size())
                           : -1;
            };
            waitUntil(
                delegate, [rows, wanted = options.dayViewRows] { return rows() >= wanted; }, 20000,
                [&delegate, options, window = QPointer<CalWindow>(window), rows](bool) {
                    logFrame(QStringLiteral("date item"),
                             delegate.calendars().dateStatusItemRect().toRect());
                    if (window) {
                        // Drawn now, with the events the day view shows.
                        window->repaint();
                        logFrame(QStringLiteral("mini calendar"), window->frameGeometry());
                        log(QStringLiteral("test day view rows %1").arg(std::max(rows(), 0)));
                    }
                    savePicture(options.picture);
                    log(QStringLiteral("test steps done"));
                });
        });
}

// --- time-menu --------------------------------------------------------------------------

platform::StatusBarPanel* shownStrip() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QLatin1String("Talvor menu bar") && isExposed(*w)) {
            return qobject_cast<platform::StatusBarPanel*>(w);
        }
    }
    return nullptr;
}

// Logs where the status items show: "test items in the desktop panel", or the strip's frame;
// on the strip, opens the time menu as a press on the time does and logs "test time menu
// shown, N entries" once the menu is on the screen.
void openTheTimeMenu(AppDelegate& delegate) {
    if (delegate.desktopPanelItems() != nullptr) {
        log(QStringLiteral("test items in the desktop panel"));
        return;
    }
    waitUntil(
        delegate, [] { return shownStrip() != nullptr; }, 30000,
        [&delegate](bool shown) {
            platform::StatusBarPanel* strip = shownStrip();
            if (!shown || strip == nullptr) {
                log(QStringLiteral("test no status items shown"));
                return;
            }
            logFrame(QStringLiteral("strip 'Talvor menu bar'"), strip->frameGeometry());
            const std::shared_ptr<platform::Menu> menu = delegate.timeMenu();
            const auto popUp = [menu] {
                for (const auto& item : platform::StatusBar::systemStatusBar().statusItems()) {
                    if (item->menu() == menu) {
                        item->popUpStatusItemMenu(menu);
                    }
                }
            };
            popUp();
            const auto openMenu = [strip = QPointer<platform::StatusBarPanel>(strip)]() -> QMenu* {
                platform::MenuMirror* open = strip ? strip->openMenuMirror() : nullptr;
                QMenu* shownMenu = open != nullptr ? open->menu() : nullptr;
                return shownMenu != nullptr && shownMenu->windowHandle() != nullptr &&
                               shownMenu->windowHandle()->isExposed()
                           ? shownMenu
                           : nullptr;
            };
            // A loaded machine maps a popup late: well within the test's own wait. A
            // compositor may also drop a popup asked for while another window of ours is
            // being mapped (the welcome window at a first start): pressed again after 5 s,
            // as a user would.
            auto sincePress = std::make_shared<QElapsedTimer>();
            sincePress->start();
            const QPointer<platform::StatusBarPanel> pressed = strip;
            waitUntil(
                delegate,
                [openMenu, popUp, sincePress, pressed] {
                    if (openMenu() != nullptr) {
                        return true;
                    }
                    if (sincePress->elapsed() > 5000) {
                        platform::MenuMirror* open = pressed ? pressed->openMenuMirror() : nullptr;
                        if (open != nullptr && open->menu() != nullptr) {
                            open->menu()->hide();
                        }
                        popUp();
                        sincePress->restart();
                    }
                    return false;
                },
                40000,
                [openMenu](bool) {
                    const QMenu* shownMenu = openMenu();
                    log(shownMenu != nullptr ? QStringLiteral("test time menu shown, %1 entries")
                                                   .arg(shownMenu->actions().size())
                                             : QStringLiteral("test time menu not shown"));
                });
        });
}

// --- strip-items, tutorial --------------------------------------------------------------

// Once the strip shows, logs where it and its time and date items are on the screen ("test
// time item x y w h", "test date item ..."), for a click from outside the program; then
// `then`.
void logStripItems(AppDelegate& delegate, std::function<void()> then) {
    waitUntil(
        delegate,
        [&delegate] {
            const auto& date = delegate.statusItems().TalvorDate();
            return shownStrip() != nullptr && date && !date->windowFrame().isEmpty();
        },
        30000,
        [&delegate, then = std::move(then)](bool) {
            const platform::StatusBarPanel* strip = shownStrip();
            if (strip == nullptr) {
                log(QStringLiteral("test no status items shown"));
                return;
            }
            const StatusItemsController& items = delegate.statusItems();
            logFrame(QStringLiteral("strip 'Talvor menu bar'"), strip->frameGeometry());
            logFrame(QStringLiteral("time item"), items.TalvorTime()->windowFrame().toRect());
            logFrame(QStringLiteral("date item"), items.TalvorDate()->windowFrame().toRect());
            then();
        });
}

// Logs what of the pointer reaches the strip's window: "test pointer on the strip" as it
// comes over it, "test strip pressed at x y" for a press, so that a test tells a click the
// program never got from one it got wrong.
class StripPointer : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Enter) {
            log(QStringLiteral("test pointer on the strip"));
        } else if (event->type() == QEvent::MouseButtonPress) {
            const QPointF at = static_cast<QMouseEvent*>(event)->position();
            log(QStringLiteral("test strip pressed at %1 %2").arg(at.x()).arg(at.y()));
        }
        return QObject::eventFilter(watched, event);
    }
};

// Logs "test date highlight on" or "... off" as the date item's highlight comes and goes.
void watchTheDateHighlight(AppDelegate& delegate) {
    if (const platform::StatusBarPanel* strip = shownStrip(); strip && strip->windowHandle()) {
        strip->windowHandle()->installEventFilter(new StripPointer(&delegate));
    }
    auto* look = new QTimer(&delegate);
    look->setInterval(kLookEveryMs);
    QObject::connect(look, &QTimer::timeout, &delegate,
                     [&delegate, shown = std::optional<bool>()]() mutable {
                         const auto& item = delegate.statusItems().customDateStatusItem();
                         const bool on = item && item->wantsLayer();
                         if (shown != on) {
                             shown = on;
                             log(QStringLiteral("test date highlight %1")
                                     .arg(on ? QStringLiteral("on") : QStringLiteral("off")));
                         }
                     });
    look->start();
}

// Logs "test menu shown, N entries" each time a menu opens.
class MenusShown : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (const auto* menu = qobject_cast<QMenu*>(watched)) {
                log(QStringLiteral("test menu shown, %1 entries").arg(menu->actions().size()));
            }
        }
        return false;
    }
};

// Logs each key press the X display sends the program, before the program has seen it:
// "test key press in '<title of the window it went to>'". A held key's repeats come as
// presses of their own, to whichever window has the keyboard at the time.
class KeysFromTheDisplay : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
            return false;
        }
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        QString title;
        for (const QWindow* w : QGuiApplication::allWindows()) {
            if (w->handle() != nullptr && w->winId() == press->event) {
                title = w->title();
            }
        }
        log(QStringLiteral("test key press in '%1'").arg(title));
        return false;
    }
};

// The settings window on its General pane, and the tutorial its button opens over it; once
// the tutorial shows, logs the windows' frames and "test tutorial shown". Over the mini
// calendar: the mini calendar is open as well, as the date item opens it.
void openTheTutorial(AppDelegate& delegate, bool overTheMiniCalendar) {
    if (overTheMiniCalendar && shownMiniCalendar() == nullptr) {
        delegate.calendars().showCal();
        waitUntil(
            delegate,
            [] {
                const QWidget* calendar = shownMiniCalendar();
                return calendar != nullptr && isExposed(*calendar);
            },
            20000,
            [&delegate](bool shown) {
                if (shown) {
                    openTheTutorial(delegate, true);
                } else {
                    log(QStringLiteral("test no mini calendar"));
                }
            });
        return;
    }
    delegate.showPrefs();
    delegate.doOnMain(PaneTag::general);
    QWidget* pane = delegate.settingsWindow().currentView();
    auto* button =
        pane != nullptr ? pane->findChild<QPushButton*>(QStringLiteral("btnTutorial")) : nullptr;
    if (button == nullptr) {
        log(QStringLiteral("test no tutorial button"));
        return;
    }
    openWindows(
        delegate, [button] { button->click(); },
        [](const QList<QWidget*>&) { log(QStringLiteral("test tutorial shown")); });
}

// The tutorial, with the menus shown and the keys the display sends logged.
void tutorialAction(AppDelegate& delegate, bool overTheMiniCalendar) {
    whenLaunched(delegate, [&delegate, overTheMiniCalendar] {
        qApp->installEventFilter(new MenusShown(qApp));
        qApp->installNativeEventFilter(new KeysFromTheDisplay);
        logStripItems(delegate, [&delegate, overTheMiniCalendar] {
            openTheTutorial(delegate, overTheMiniCalendar);
        });
    });
}

// --- google-login -----------------------------------------------------------------------

void logWidgetFrame(const QString& what, const QWidget& w) {
    logFrame(what, QRect(w.mapToGlobal(QPoint(0, 0)), w.size()));
}

// Logs which window the program holds to have the keyboard, each time that changes: "test
// focus on a modal box", "test focus on '<title>'" or "test focus on nothing".
void logTheFocus(AppDelegate& delegate) {
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &delegate, [](QWindow* window) {
        if (window == nullptr) {
            log(QStringLiteral("test focus on nothing"));
        } else if (window->modality() != Qt::NonModal) {
            log(QStringLiteral("test focus on a modal box"));
        } else {
            log(QStringLiteral("test focus on '%1'").arg(window->title()));
        }
    });
}

// The settings window on the Minnow pane with its Google tab in front; once it has settled,
// logs where the tab's "Google Login" button and the sidebar's first two buttons are ("test
// google login x y w h", "test sidebar '<title>' x y w h"), for clicks from outside the
// program, then "test google tab shown"; pressed, presses the button then (where the test
// cannot click).
void showTheGoogleTab(AppDelegate& delegate, bool pressLogin) {
    delegate.showPrefs();
    delegate.doOnMain(PaneTag::minnow);
    QWidget* pane = delegate.settingsWindow().currentView();
    auto* tabs =
        pane != nullptr ? pane->findChild<QTabWidget*>(QStringLiteral("sourceTabs")) : nullptr;
    auto* page = pane != nullptr ? pane->findChild<QWidget*>(QStringLiteral("google")) : nullptr;
    const QPointer<QPushButton> login =
        pane != nullptr ? pane->findChild<QPushButton*>(QStringLiteral("googleLoginLogoutButton"))
                        : nullptr;
    if (tabs == nullptr || page == nullptr || !login) {
        log(QStringLiteral("test no google tab"));
        return;
    }
    tabs->setCurrentWidget(page);
    delegate.settingsWindow().paneArea()->ensureWidgetVisible(login);
    waitUntil(delegate, SettledWindows(), 3000, [&delegate, login, pressLogin](bool) {
        if (!login) {
            log(QStringLiteral("test no google tab"));
            return;
        }
        logWidgetFrame(QStringLiteral("google login"), *login);
        for (const SidebarButton b : {SidebarButton::btnAdvanced, SidebarButton::btnFeedback}) {
            const DVButton* button = delegate.settingsWindow().button(b);
            logWidgetFrame(QStringLiteral("sidebar '%1'").arg(button->text()), *button);
        }
        log(QStringLiteral("test google tab shown"));
        if (pressLogin) {
            login->click();
        }
    });
}

// --- media-check ------------------------------------------------------------------------

// Logs what the program loads its sounds with and from: the media module and a bundled
// sound read through it.
void checkMedia() {
    log(QStringLiteral("test data folder %1").arg(platform::Paths::systemDataDir()));
    log(platform::mediaBackend() != nullptr ? QStringLiteral("test media module loaded")
                                            : QStringLiteral("test media module missing"));
    QDirIterator sounds(platform::Paths::systemDataDir() + QStringLiteral("/UserSounds"),
                        {QStringLiteral("*.ogg")}, QDir::Files, QDirIterator::Subdirectories);
    if (!sounds.hasNext()) {
        log(QStringLiteral("test no bundled sound"));
        return;
    }
    const QString path = sounds.next();
    auto sound = platform::SoundSystem::shared().soundWithContentsOfFile(path);
    if (sound == nullptr) {
        log(QStringLiteral("test sound %1 unreadable").arg(path));
        return;
    }
    sound->whenLoaded([sound, path] {
        log(QStringLiteral("test sound %1 lasts %2 s").arg(path).arg(sound->duration()));
    });
}

// --- modules-check ----------------------------------------------------------------------

// Logs whether the media and the network module open, each in a line of its own.
void checkModules() {
    log(platform::mediaBackend() != nullptr ? QStringLiteral("test media module loaded")
                                            : QStringLiteral("test media module missing"));
    log(kit::net::networkModule() != nullptr ? QStringLiteral("test network module loaded")
                                             : QStringLiteral("test network module missing"));
}

// --- crash, throw-from-event-handler ----------------------------------------------------

// A store through a null pointer the compiler cannot see through: a fatal signal in a frame
// of its own, which a report of the crash names.
[[gnu::noinline]] void crashFromTestAction() {
    int* volatile nowhere = nullptr;
    int* target = nowhere;
    asm volatile("" : "+r"(target));
    *reinterpret_cast<volatile int*>(target) = 1;
}

// An event handler that fails the way our own code does.
[[noreturn, gnu::noinline]] void throwFromEventHandler() {
    throw TalvorException("test exception from an event handler");
}

// ----------------------------------------------------------------------------------------

using Action = std::function<void(AppDelegate&, const DriverOptions&)>;

const std::map<QString, Action>& actions() {
    static const std::map<QString, Action> table = {
        {QStringLiteral("media-check"),
         [](AppDelegate& delegate, const DriverOptions&) {
             QTimer::singleShot(0, &delegate, [] { checkMedia(); });
         }},
        {QStringLiteral("modules-check"),
         [](AppDelegate& delegate, const DriverOptions&) {
             QTimer::singleShot(0, &delegate, [] { checkModules(); });
         }},
        {QStringLiteral("throw-from-event-handler"),
         [](AppDelegate& delegate, const DriverOptions&) {
             QTimer::singleShot(0, &delegate, [] { throwFromEventHandler(); });
             // Queued behind the throw: runs only if the program went on.
             QTimer::singleShot(0, &delegate, [] {
                 log(QStringLiteral("test still running after the exception"));
             });
         }},
        {QStringLiteral("crash"),
         [](AppDelegate& delegate, const DriverOptions&) {
             whenLaunched(delegate, [] {
                 log(QStringLiteral("crashing as asked"));
                 crashFromTestAction();
             });
         }},
        {QStringLiteral("time-menu-windows"),
         [](AppDelegate& delegate, const DriverOptions& options) {
             // The windows opened elsewhere first: the stopwatch (its hot key) and the mini
             // calendar (the date item).
             // Then the windows opened from those: the settings panes' and the alarm set.
             whenLaunched(delegate, [&delegate, options] {
                 delegate.orderStopWatch();
                 delegate.calendars().showCal();
                 chooseTimeMenuWindows(delegate, options, 0, [&delegate] {
                     delegate.showPrefs();
                     visitSettingsPanes(delegate, 0, [&delegate] {
                         setAnAlarm(delegate, [] { log(QStringLiteral("test steps done")); });
                     });
                 });
             });
         }},
        {QStringLiteral("time-menu"),
         [](AppDelegate& delegate, const DriverOptions&) {
             whenLaunched(delegate, [&delegate] { openTheTimeMenu(delegate); });
         }},
        {QStringLiteral("strip-items"),
         [](AppDelegate& delegate, const DriverOptions&) {
             whenLaunched(delegate, [&delegate] {
                 logStripItems(delegate, [&delegate] {
                     watchTheDateHighlight(delegate);
                     log(QStringLiteral("test steps done"));
                 });
             });
         }},
        {QStringLiteral("tutorial"),
         [](AppDelegate& delegate, const DriverOptions&) { tutorialAction(delegate, false); }},
        {QStringLiteral("tutorial-over-mini-calendar"),
         [](AppDelegate& delegate, const DriverOptions&) { tutorialAction(delegate, true); }},
        {QStringLiteral("google-login"),
         [](AppDelegate& delegate, const DriverOptions&) {
             whenLaunched(delegate, [&delegate] { showTheGoogleTab(delegate, false); });
         }},
        {QStringLiteral("google-login-pressed"),
         [](AppDelegate& delegate, const DriverOptions&) {
             logTheFocus(delegate);
             whenLaunched(delegate, [&delegate] { showTheGoogleTab(delegate, true); });
         }},
        {QStringLiteral("mini-calendar"),
         [](AppDelegate& delegate, const DriverOptions& options) {
             whenLaunched(delegate,
                          [&delegate, options] { showMiniCalendarDay(delegate, options); });
         }},
        // Writes held again after the start, as they are before the strip's first frame: a
        // quit then meets them held on any machine, however fast its first frame comes.
        {QStringLiteral("hold-writes"),
         [](AppDelegate& delegate, const DriverOptions&) {
             whenLaunched(delegate, [] {
                 platform::Preferences::holdWrites();
                 log(QStringLiteral("test writes held"));
             });
         }},
        // The program as it is, from the driver's file: for a run after one of the driver's.
        {QStringLiteral("nothing"), [](AppDelegate&, const DriverOptions&) {}},
        // An alarm set as the user sets one, in the alarm pane ("Tea", in 30 minutes).
        {QStringLiteral("set-alarm"),
         [](AppDelegate& delegate, const DriverOptions&) {
             whenLaunched(delegate, [&delegate] {
                 setAnAlarm(delegate, [] { log(QStringLiteral("test alarm set")); });
             });
         }},
        {QStringLiteral("import-locations"),
         [](AppDelegate& delegate, const DriverOptions&) {
             QTimer::singleShot(0, &delegate, [&delegate] {
                 delegate.actEditLocationSelection();                        // "Edit Locations..."
                 TalvorLocationWinCtrl::sharedInstance().importLocations();  // its "Import..."
             });
         }},
    };
    return table;
}

// The driver's own command line; nullopt (said on stderr) when it is not understood.
std::optional<DriverOptions> parse(int argc, char* argv[]) {
    if (argc < 2 || actions().count(QString::fromLocal8Bit(argv[1])) == 0) {
        std::fputs(
            "usage: talvor-test-driver <action> [--day=<n>] [--picture=<file>] "
            "[--day-view-rows=<n>] [--leave-open] [--looks=<file>]\nactions:",
            stderr);
        for (const auto& entry : actions()) {
            std::fprintf(stderr, " %s", qPrintable(entry.first));
        }
        std::fputc('\n', stderr);
        return std::nullopt;
    }
    DriverOptions options{.action = QString::fromLocal8Bit(argv[1])};
    for (int i = 2; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QString value = arg.section(QLatin1Char('='), 1);
        bool number = true;
        if (arg.startsWith(QLatin1String("--day="))) {
            options.day = value.toInt(&number);
        } else if (arg.startsWith(QLatin1String("--day-view-rows="))) {
            options.dayViewRows = value.toInt(&number);
        } else if (arg.startsWith(QLatin1String("--picture="))) {
            options.picture = value;
        } else if (arg == QLatin1String("--leave-open")) {
            options.leaveOpen = true;
        } else if (arg.startsWith(QLatin1String("--looks="))) {
            looksFile = value;
        } else {
            number = false;
        }
        if (!number) {
            std::fprintf(stderr, "talvor-test-driver: cannot use %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace
}  // namespace talvor

int main(int argc, char* argv[]) {
    const std::optional<talvor::DriverOptions> options = talvor::parse(argc, argv);
    if (!options) {
        return 2;
    }
    // The product sees a plain start: no options of its own.
    return talvor::runTalvor(1, argv,
                             {.version = QStringLiteral(TALVOR_VERSION),
                              .services = talvor::platform::linuxSystemServices(),
                              .launched = [options](talvor::AppDelegate& delegate) {
                                  qApp->installEventFilter(new talvor::ShownSizes(qApp));
                                  // Said for every action: the program now hears everything it
                                  // listens for.
                                  talvor::whenLaunched(delegate, [] {
                                      talvor::platform::log(QStringLiteral("test launch finished"));
                                  });
                                  talvor::actions().at(options->action)(delegate, *options);
                              }});
}
