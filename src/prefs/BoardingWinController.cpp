/*
 * Builds the welcome window and the tutorial window, each a paged window of fixed-size pictures
 * with page dots, sized once to fit its largest page. Pictures are loaded from the system data
 * folder's Onboarding directory; one of another size is scaled and centred, and a missing one is
 * drawn from its heading and line. The welcome window adds titles, steps and videos to some pages,
 * and a calendar-access question that stays until it is answered. Its video player is made only
 * when a video page first shows, and it is stopped on every page change and on close. Both are
 * built through init, which returns null unless a QApplication runs, and neither shows until
 * showWindow is called.
 */
#include "BoardingWinController.h"

#include "platform/CalendarStore.h"
#include "platform/ColorContrast.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/WindowPlacement.h"
#include "services/Manual.h"
#include "widgets/BFPageControl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

namespace talvor {
namespace {

// The picture labels and the video view are all fixed to this size, so the stage is the same size
// on every page.
constexpr QSize kPictureSize = OnboardingPictures::kSize;

// One welcome page. showPageWords tests only video, so a page with a video must also set its title
// and steps.
struct BoardingPage {
    const char* image;
    const char* title;  // with a video
    const char* video;
    // Under the title: what the video shows, as steps on this system (the video has no words).
    const char* steps;
};
// Index order is page order. The titles and steps are marked for translation under the class's
// context, and showPageWords passes them through tr. The video name has no extension and is handed
// to videoFor.
constexpr std::array<BoardingPage, BoardingWinController::kPages> kBoardingPages = {{
    {"1-WelcomeScreen.png", nullptr, nullptr, nullptr},
    {"2-TimeDayMode.png", nullptr, nullptr, nullptr},
    {"image3.jpg",
     QT_TRANSLATE_NOOP("talvor::BoardingWinController",
                       "Video for turning off the desktop's clock"),
     "3-TurningoffAppleClock",
     QT_TRANSLATE_NOOP("talvor::BoardingWinController",
                       "1. KDE Plasma: right-click the panel's clock and remove it.\n"
                       "2. Xfce: right-click the clock plug-in and choose Remove.\n"
                       "3. GNOME keeps its clock in the top bar; a shell extension can hide it.")},
    {"4-DragTimeDate.png", nullptr, nullptr, nullptr},
    {"image5.jpg",
     QT_TRANSLATE_NOOP("talvor::BoardingWinController",
                       "Video for arranging the time & date items"),
     "5-MovingMenuItems",
     QT_TRANSLATE_NOOP("talvor::BoardingWinController",
                       "1. Choose Preferences... in the time menu.\n"
                       "2. In Time Menu and Date Menu, tick or untick \"Show the time item\" and "
                       "\"Show the date item\"; the items sit side by side at the strip's right "
                       "end.\n"
                       "3. On X11 the strip runs along the top of the screen and windows stay "
                       "below it; elsewhere it floats: drag its free space to move it.")},
}};
// The tutorial's picture names, in page order; image3 is shared with the welcome window.
constexpr std::array<const char*, TutorialWindowController::kPages> kTutorialPages = {
    "image3.jpg", "image4.jpg", "image6.jpg"};

// Text for a picture that is not installed, keyed by its file name.
struct PictureText {
    const char* name;
    const char* heading;
    const char* line;
};
// Seven entries: the five welcome pictures, plus image4 and image6, which only the tutorial uses.
constexpr std::array<PictureText, 7> kPictureTexts = {{
    {"1-WelcomeScreen.png", "Welcome to Talvor",
     "The time, the date and your appointments, always in reach."},
    {"2-TimeDayMode.png", "Day and night", "Talvor follows your desktop's light and dark mode."},
    {"image3.jpg", "One clock is enough", "Turn off the desktop's own clock to make room."},
    {"4-DragTimeDate.png", "Time and date items", "Both items sit in the strip, side by side."},
    {"image5.jpg", "Arrange the strip",
     "Show or hide the time and date items in Preferences: Time Menu and Date Menu."},
    {"image4.jpg", "World clocks", "Add cities to the time menu to see their time at a glance."},
    {"image6.jpg", "Calendars and alarms", "The date menu opens month calendars and reminders."},
}};

const QColor kDesktop(0x3a, 0x3f, 0x4b);

// What a page shows when its picture is not installed: its heading and line, plainly.
QImage standIn(const QString& name, const QSize& size) {
    // A name not in the table gives a plain coloured image with no text.
    const auto text =
        std::find_if(kPictureTexts.begin(), kPictureTexts.end(),
                     [&](const PictureText& t) { return name == QLatin1String(t.name); });
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kDesktop);
    if (text == kPictureTexts.end()) {
        return image;
    }
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    // The heading fills the top half, bottom-aligned, with 24 px margins on each side. For a
    // 600×400 size, its rectangle is (24, 0, 552, 200).
    p.drawText(QRect(24, 0, size.width() - 48, size.height() / 2),
               Qt::AlignHCenter | Qt::AlignBottom, QLatin1String(text->heading));
    font.setPixelSize(16);
    font.setBold(false);
    p.setFont(font);
    // The line starts 12 px below the middle and wraps. For a 600×400 size, its rectangle is (24,
    // 212, 552, 188).
    p.drawText(QRect(24, size.height() / 2 + 12, size.width() - 48, size.height() / 2 - 12),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QLatin1String(text->line));
    return image;
}

// Flat with a pointing-hand cursor, so it reads as a link. LinkInk gets the button and a blue of
// RGB 0, 70, 255.
QPushButton* makeLinkButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    new platform::LinkInk(*button, QColor::fromRgbF(0.0f, 70.0f / 255.0f, 1.0f, 1.0f));
    return button;
}

// The dots sit centred, 50 points above the window's foot.
void placePageControl(BFPageControl& control, QWidget& window) {
    control.resize(control.sizeHint());
    // The dots are not in the layout, so they are placed by hand. A 640×480 window with 100×20
    // dots puts them at (270, 410). raise keeps them above the layout's widgets.
    control.move((window.width() - control.width()) / 2, window.height() - 50 - control.height());
    control.raise();
}

// Parented to the window, so it is deleted with it. The QPointer skips dots that are already gone,
// and returning false lets the resize still reach the window.
class DotsFollowResize : public QObject {
  public:
    DotsFollowResize(BFPageControl* control, QWidget* window) : QObject(window), c_(control) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && c_) {
            placePageControl(*c_, *static_cast<QWidget*>(watched));
        }
        return false;
    }

  private:
    QPointer<BFPageControl> c_;
};

// The dots start on page 0. They are placed now and again on each resize through the filter, so
// the setFixedSize that follows also moves them.
BFPageControl* makePageControl(QWidget& window, int pages) {
    auto* control = new BFPageControl(&window);
    control->setNumberOfPages(pages);
    control->setIndicatorDiameterSize(15);
    control->setIndicatorMargin(5);
    control->setCurrentPage(0);
    window.installEventFilter(new DotsFollowResize(control, &window));
    placePageControl(*control, window);
    return control;
}

// Every page in the window of the largest: from page to page nothing moves under the pointer
// (the dots least of all), and no page is squeezed into a window sized for another, where a
// picture or video of fixed size would lie over the words laid out after it.
void fitLargestPage(QWidget& window, int pages, const std::function<void(int)>& showPage) {
    // The window must already have a layout. Width comes first, as the widest page's minimum and
    // never under 600. Heights are then measured at that width, because word-wrapped labels grow
    // taller as the width narrows. The last page is left showing, so callers select page 0
    // afterwards.
    QLayout* layout = window.layout();
    int width = 600;
    for (int page = 0; page < pages; ++page) {
        showPage(page);
        width = std::max(width, layout->totalMinimumSize().width());
    }
    int height = 0;
    for (int page = 0; page < pages; ++page) {
        showPage(page);
        height = std::max(height, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                              : layout->totalSizeHint().height());
    }
    // A fixed size: the user cannot resize the window, so the measured layout holds.
    window.setFixedSize(width, height);
}

// Without a window manager there is no title-bar button: Escape closes the window.
class EscapeCloses : public QObject {
  public:
    // Parented to the window. It consumes Escape by returning true, so the key goes no further.
    explicit EscapeCloses(QWidget* window) : QObject(window) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            static_cast<QWidget*>(watched)->close();
            return true;
        }
        return false;
    }
};

// qobject_cast gives null both when there is no application and when there is only a non-widget
// one; in both cases the failure is logged and no window is made.
bool canMakeWindows(const char* what) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        return true;
    }
    platform::log(
        QStringLiteral("init failed in %1: no graphical application").arg(QLatin1String(what)));
    return false;
}

}  // namespace

namespace OnboardingPictures {

// Ends in a slash, so picture and video names are appended directly.
QString folder() {
    return platform::Paths::systemDataDir() + QStringLiteral("/Onboarding/");
}

// A picture of the exact size is returned as it is. Otherwise it keeps its aspect ratio and is
// centred. For example, 1200×600 into 600×400 scales to 600×300 and is drawn at (0, 50).
QImage picture(const QString& name, const QSize& size) {
    const QString path = folder() + name;
    QImage shot(path);
    if (!shot.isNull()) {
        if (shot.size() == size) {
            return shot;
        }
        // Made for another size: the whole of it, centred on the desktop's colour.
        QImage fitted(size, QImage::Format_ARGB32_Premultiplied);
        fitted.fill(kDesktop);
        const QImage scaled = shot.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter p(&fitted);
        p.drawImage((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                    scaled);
        return fitted;
    }
    // Once for each picture: the window is opened again and again.
    static QSet<QString> missing;
    if (!missing.contains(path)) {
        missing.insert(path);
        platform::log(
            QStringLiteral("Welcome window: no picture %1; its words stand in").arg(path));
    }
    return standIn(name, size);
}

// Gives an empty URL when no .webm file exists, and callers treat that as "no video".
QUrl video(const QString& name) {
    const QString path = folder() + name + QStringLiteral(".webm");
    return QFile::exists(path) ? QUrl::fromLocalFile(path) : QUrl();
}

}  // namespace OnboardingPictures

// Only stores the factory; init builds the window through windowDidLoad.
BoardingWinController::BoardingWinController(platform::VideoPlayer::Factory makePlayer)
    : makePlayer_(std::move(makePlayer)) {}

QString BoardingWinController::pictureName(int page) {
    return QLatin1String(kBoardingPages.at(static_cast<std::size_t>(page)).image);
}

// Playback is stopped before the player is destroyed, and the player goes while the window its
// view was placed in still exists.
BoardingWinController::~BoardingWinController() {
    if (player_) {
        player_->stop();
    }
    player_.reset();
    window_.reset();
}

// The window is built but not shown; showWindow shows it.
std::unique_ptr<BoardingWinController> BoardingWinController::init(
    platform::VideoPlayer::Factory makePlayer) {
    if (!canMakeWindows("BoardingWinController")) {
        return nullptr;
    }
    std::unique_ptr<BoardingWinController> c(new BoardingWinController(std::move(makePlayer)));
    c->windowDidLoad();
    return c;
}

void BoardingWinController::windowDidLoad() {
    window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
    QWidget* w = window_.get();
    w->setObjectName(QStringLiteral("BoardingWindow"));
    w->setWindowTitle(tr("Welcome to Talvor"));
    // The controller watches its own window, so a Close event reaches eventFilter and stops the
    // video.
    w->installEventFilter(this);
    w->installEventFilter(new EscapeCloses(w));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(20, 16, 20, 16);

    titleLbl_ = new QLabel(w);
    titleLbl_->setObjectName(QStringLiteral("titleLbl"));
    QFont bold = titleLbl_->font();
    bold.setBold(true);
    titleLbl_->setFont(bold);
    layout->addWidget(titleLbl_);
    titleLine_ = new QFrame(w);
    titleLine_->setObjectName(QStringLiteral("titleLine"));
    titleLine_->setFrameShape(QFrame::HLine);
    layout->addWidget(titleLine_);
    // The picture keeps its place whether a page has a title or not.
    for (QWidget* title : {static_cast<QWidget*>(titleLbl_), static_cast<QWidget*>(titleLine_)}) {
        QSizePolicy policy = title->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        title->setSizePolicy(policy);
    }

    auto* stage = new QHBoxLayout;
    currImg_ = new QLabel(w);
    currImg_->setObjectName(QStringLiteral("currImg"));
    currImg_->setFixedSize(kPictureSize);
    stage->addWidget(currImg_);
    // Kept so makePlayerIfNeeded can add the video view beside the picture; only one of the two is
    // visible at a time.
    stage_ = stage;
    layout->addLayout(stage);
    // Under the picture or video, which keeps its place on every page.
    stepsLbl_ = new QLabel(w);
    stepsLbl_->setObjectName(QStringLiteral("stepsLbl"));
    stepsLbl_->setWordWrap(true);
    layout->addWidget(stepsLbl_);
    // Gives free space to pages whose steps are hidden, so the rows below keep their place.
    layout->addStretch(1);  // what a page without steps leaves free

    // The calendar question, on every page until it is answered.
    auto* access = new QHBoxLayout;
    calendarAccessLbl_ = new QLabel(w);
    calendarAccessLbl_->setObjectName(QStringLiteral("calendarAccessLbl"));
    calendarAccessLbl_->setWordWrap(true);
    access->addWidget(calendarAccessLbl_, 1);
    denyCalendarBtn_ = new QPushButton(tr("Don't Allow"), w);
    denyCalendarBtn_->setObjectName(QStringLiteral("denyCalendarBtn"));
    // Both answers go through answerCalendarAccess, which refreshes the row and hides the buttons
    // once the question is settled.
    connect(denyCalendarBtn_, &QPushButton::clicked, this, [this] { answerCalendarAccess(false); });
    access->addWidget(denyCalendarBtn_);
    allowCalendarBtn_ = new QPushButton(tr("Allow"), w);
    allowCalendarBtn_->setObjectName(QStringLiteral("allowCalendarBtn"));
    connect(allowCalendarBtn_, &QPushButton::clicked, this, [this] { answerCalendarAccess(true); });
    access->addWidget(allowCalendarBtn_);
    layout->addLayout(access);

    auto* foot = new QHBoxLayout;
    btnHelpManual_ = makeLinkButton(tr("Read the Talvor manual"), w);
    btnHelpManual_->setObjectName(QStringLiteral("btnHelpManual"));
    connect(btnHelpManual_, &QPushButton::clicked, this, [this] { actHelpManualClicked(); });
    foot->addWidget(btnHelpManual_);
    foot->addStretch(1);
    // Its own way out on every page: without a window manager there is no title-bar button.
    closeBtn_ = new QPushButton(tr("Close"), w);
    closeBtn_->setObjectName(QStringLiteral("closeBtn"));
    // Closing raises the Close event that eventFilter uses to stop playback.
    connect(closeBtn_, &QPushButton::clicked, w, &QWidget::close);
    foot->addWidget(closeBtn_);
    continueBtn_ = new QPushButton(tr("Continue"), w);
    continueBtn_->setObjectName(QStringLiteral("continueBtn"));
    continueBtn_->setDefault(true);
    connect(continueBtn_, &QPushButton::clicked, this, [this] { continueBtnPressed(); });
    foot->addWidget(continueBtn_);
    layout->addSpacing(24);  // room for the page dots
    layout->addLayout(foot);

    // Start hidden; showPageWords sets each page's visibility while measuring and when showing.
    titleLbl_->hide();
    titleLine_->hide();
    stepsLbl_->hide();
    // Set before measuring, so the question's wrapped text counts toward the window's height.
    showCalendarAccess();
    currentPage_ = 0;
    // data_ holds the image names in page order, and its size bounds
    // pageControlDidSelectPageAtIndex.
    for (const BoardingPage& page : kBoardingPages) {
        data_.push_back(QLatin1String(page.image));
    }
    // A video takes its picture's place, at its size: the pages' words are enough to measure.
    fitLargestPage(*w, kPages, [this](int page) { showPageWords(page); });
    control_ = makePageControl(*w, static_cast<int>(data_.size()));
    connect(control_, &BFPageControl::didSelectPageAtIndex, this,
            [this](int index) { pageControlDidSelectPageAtIndex(index); });
    // Loads page 0's picture and words, undoing the last page that measuring left showing.
    pageControlDidSelectPageAtIndex(0);
}

// At the first video shown: a media player starts the sound and video machinery (threads, a
// sound server connection), which a welcome window that is only read never needs.
void BoardingWinController::makePlayerIfNeeded() {
    // A player is made at most once. With no factory, video pages show their pictures. If the
    // factory returns null, the next video page tries again.
    if (player_ || !makePlayer_) {
        return;
    }
    player_ = makePlayer_(window_.get());
    if (player_ && player_->view()) {
        // It has the picture's size, so swapping between picture and video does not shift the
        // layout. It is added hidden.
        player_->view()->setFixedSize(kPictureSize);
        player_->view()->hide();
        stage_->addWidget(player_->view());
    }
}

void BoardingWinController::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Out-of-range indexes are ignored. The order is: picture, words and calendar row; then the old
// video is stopped; then the picture is shown, and replaced by the video only when one plays.
void BoardingWinController::pageControlDidSelectPageAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(data_.size())) {
        return;
    }
    currentPage_ = index;
    if (control_) {
        control_->setCurrentPage(index);
    }
    const BoardingPage& page = kBoardingPages[static_cast<std::size_t>(index)];
    const QImage picture =
        OnboardingPictures::picture(data_[static_cast<std::size_t>(index)], kPictureSize);
    currImg_->setPixmap(QPixmap::fromImage(picture));
    showPageWords(index);
    // It may have been answered meanwhile, at a calendar.
    showCalendarAccess();
    // A video left behind stops: hidden, it would go on decoding (and sounding).
    if (player_) {
        player_->stop();
        if (player_->view()) {
            player_->view()->hide();
        }
    }
    currImg_->show();
    const QUrl video =
        page.video != nullptr && videoFor ? videoFor(QLatin1String(page.video)) : QUrl();
    if (!video.isEmpty()) {
        makePlayerIfNeeded();
    }
    if (player_ && player_->view() && !video.isEmpty()) {
        currImg_->hide();
        // The video opens on its page's picture: shown at once, while the media loads.
        player_->setPoster(picture);
        player_->view()->show();
        player_->playFromStart(video);
    }
}

// Used both for measuring and for showing. Continue appears only on index kPages − 1, and the
// manual link only on index 0.
void BoardingWinController::showPageWords(int index) {
    const BoardingPage& page = kBoardingPages[static_cast<std::size_t>(index)];
    const bool video = page.video != nullptr;
    titleLbl_->setText(video ? tr(page.title) : QString());
    titleLbl_->setVisible(video);
    titleLine_->setVisible(video);
    stepsLbl_->setText(video ? tr(page.steps) : QString());
    stepsLbl_->setVisible(video);
    continueBtn_->setVisible(index == kPages - 1);
    btnHelpManual_->setVisible(index == 0);
}

// Continue closes the window by the same path as Close, so eventFilter stops any video.
void BoardingWinController::continueBtnPressed() {
    window_->close();
}

// Refreshes the row at once, so the buttons disappear after the answer.
void BoardingWinController::answerCalendarAccess(bool granted) {
    platform::CalendarStore::shared().answerAccessQuestion(granted);
    showCalendarAccess();
}

// Three texts. NotDetermined asks the question and shows the buttons; Authorized confirms access;
// any other status says calendars are left alone.
void BoardingWinController::showCalendarAccess() {
    const platform::CalendarAccess access = platform::CalendarStore::shared().authorizationStatus();
    const bool open = access == platform::CalendarAccess::NotDetermined;
    calendarAccessLbl_->setText(
        open ? tr("Talvor Pro would like to show and add events in your calendars, and remind "
                  "you of their alarms.")
        : access == platform::CalendarAccess::Authorized
            ? tr("Talvor Pro shows the events of your calendars and reminds you of their alarms.")
            : tr("Talvor Pro leaves your calendars alone: their events are not shown and their "
                 "alarms do not ring."));
    allowCalendarBtn_->setVisible(open);
    denyCalendarBtn_->setVisible(open);
}

void BoardingWinController::actHelpManualClicked() {
    // A failure is said on this window, where the user clicked.
    Manual::open(Manual::Section::Contents, {}, window_.get());
}

// Only stops playback. The base result (false) lets the Close event go on, so the window still
// closes.
bool BoardingWinController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close && player_) {
        player_->stop();
    }
    return QObject::eventFilter(watched, event);
}

TutorialWindowController::TutorialWindowController() = default;

// at throws for a page outside kTutorialPages.
QString TutorialWindowController::pictureName(int page) {
    return QLatin1String(kTutorialPages.at(static_cast<std::size_t>(page)));
}

TutorialWindowController::~TutorialWindowController() = default;

// The window is built here in init. The connections capture the raw self pointer, which lives as
// long as the returned controller.
std::unique_ptr<TutorialWindowController> TutorialWindowController::init() {
    if (!canMakeWindows("TutorialWindowController")) {
        return nullptr;
    }
    std::unique_ptr<TutorialWindowController> c(new TutorialWindowController);
    c->window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
    QWidget* w = c->window_.get();
    w->setObjectName(QStringLiteral("TutorialWindow"));
    w->setWindowTitle(tr("Talvor Tutorial"));
    w->installEventFilter(new EscapeCloses(w));
    auto* layout = new QVBoxLayout(w);
    c->imgView_ = new QLabel(w);
    c->imgView_->setObjectName(QStringLiteral("imgView"));
    c->imgView_->setFixedSize(kPictureSize);
    // Stretches a pixmap to the label's size, though picture already returns exactly kPictureSize.
    c->imgView_->setScaledContents(true);
    layout->addWidget(c->imgView_);
    layout->addSpacing(40);
    auto* foot = new QHBoxLayout;
    c->backButton_ = new QPushButton(tr("Back"), w);
    c->backButton_->setObjectName(QStringLiteral("backButton"));
    c->forwardButton_ = new QPushButton(tr("Next"), w);
    c->forwardButton_->setObjectName(QStringLiteral("forwardButton"));
    c->linkButton_ = makeLinkButton(tr("Read the manual"), w);
    c->linkButton_->setObjectName(QStringLiteral("linkButton"));
    // Its own way out: without a window manager there is no title-bar button.
    c->closeButton_ = new QPushButton(tr("Close"), w);
    c->closeButton_->setObjectName(QStringLiteral("closeButton"));
    connect(c->closeButton_, &QPushButton::clicked, w, &QWidget::close);
    foot->addWidget(c->backButton_);
    foot->addStretch(1);
    foot->addWidget(c->linkButton_);
    foot->addWidget(c->closeButton_);
    foot->addWidget(c->forwardButton_);
    layout->addLayout(foot);
    TutorialWindowController* self = c.get();
    connect(c->backButton_, &QPushButton::clicked, self, [self] { self->btnPressedBackButton(); });
    connect(c->forwardButton_, &QPushButton::clicked, self,
            [self] { self->btnPressedForwardButton(); });
    connect(c->linkButton_, &QPushButton::clicked, self, [self] { self->actLinkBtnPressed(); });
    for (const char* name : kTutorialPages) {
        c->data_.push_back(QLatin1String(name));
    }
    c->linkButton_->hide();
    // Measuring sets currentPage_ and toggles Back, Next and the link, because which buttons show
    // changes the foot's width. currentPage_ is left on the last page, and showPage(0) with
    // hideShowBackForwardButtons resets it.
    fitLargestPage(*w, kPages, [self](int page) {
        self->currentPage_ = page;
        self->hideShowBackForwardButtons();
    });
    c->control_ = makePageControl(*w, static_cast<int>(c->data_.size()));
    connect(c->control_, &BFPageControl::didSelectPageAtIndex, self,
            [self](int index) { self->pageControlDidSelectPageAtIndex(index); });
    c->showPage(0);
    c->hideShowBackForwardButtons();
    return c;
}

void TutorialWindowController::showWindow() {
    // Without a window manager a new window opens at the top left, over the strip.
    if (!window_->isVisible()) {
        platform::placeInFreeArea(*window_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void TutorialWindowController::showPage(int index) {
    // Clamped. With three pages, Back on page 0 asks for −1 and stays at 0, and Next on page 2
    // asks for 3 and stays at 2.
    currentPage_ = std::clamp(index, 0, static_cast<int>(data_.size()) - 1);
    imgView_->setPixmap(QPixmap::fromImage(
        OnboardingPictures::picture(data_[static_cast<std::size_t>(currentPage_)], kPictureSize)));
    if (control_) {
        control_->setCurrentPage(currentPage_);
    }
}

void TutorialWindowController::hideShowBackForwardButtons() {
    // Back hides on the first page, and the manual link replaces Next on the last. With three
    // pages, page 2 shows Back and the link.
    const bool last = currentPage_ == static_cast<int>(data_.size()) - 1;
    backButton_->setVisible(currentPage_ != 0);
    forwardButton_->setVisible(!last);
    linkButton_->setVisible(last);
}

// Used by the dots, Back and Next alike, so the picture, dots and buttons always agree.
void TutorialWindowController::pageControlDidSelectPageAtIndex(int index) {
    showPage(index);
    hideShowBackForwardButtons();
}

void TutorialWindowController::btnPressedBackButton() {
    pageControlDidSelectPageAtIndex(currentPage_ - 1);
}

void TutorialWindowController::btnPressedForwardButton() {
    pageControlDidSelectPageAtIndex(currentPage_ + 1);
}

void TutorialWindowController::actLinkBtnPressed() {
    // A failure is said on this window, where the user clicked.
    Manual::open(Manual::Section::Contents, {}, window_.get());
}

}  // namespace talvor
