/*
 * Builds the "Feedback" preference pane: a row of buttons that open support, feedback mail,
 * review, post and coupon-mail links, plus a one-time thanks banner. Every button row carries an
 * OpenURL call, which the table hands back to the constructor's handler and which goes to the
 * delegate with the loaded view. loadView builds the hidden banner and, while the "IsDialogShowed"
 * default is unset, schedules ShowAlertDialogue one second later. The banner's end is kept in
 * thanksDone_ and runs exactly once: on "Ok", on destruction, or at once when no banner exists.
 * That end writes the default, so the thanks is not offered again.
 */
#include "FeedbakReviewUpdateVC.h"

#include "FeedbackMail.h"
#include "platform/UserDefaults.h"
#include "services/SwitchLightDarkVC.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace talvor {
namespace {

// User-defaults key set to true once the thanks has ended in any way. loadView reads it to decide
// whether to schedule the banner.
const QString kIsDialogShowed = QStringLiteral("IsDialogShowed");
// Coupon value put in the shop link's coupon_code query item by couponMailURL.
const QString kCouponCode = QStringLiteral("TALVOR15");
// The pane's buttons, two to a line; not a box of settings, so drawn without one.
const char* const kButtons = "buttons";

// Joins `path` onto the help host by plain string concatenation, so `path` must start with "/".
QUrl makerPage(const QString& path) {
    return QUrl(QLatin1String(SwitchLightDarkVC::kHelpHost) + path);
}

}  // namespace

// The default showThanks ignores the window argument and shows the in-pane banner instead. Callers
// such as tests can replace it with one that calls `done` at once.
FeedbakReviewUpdateVC::FeedbakReviewUpdateVC(QString nibName, PaneDelegate delegate)
    : PreferencePane(QStringLiteral("FeedbakReviewUpdateVC"), std::move(nibName),
                     QStringLiteral("Feedback")),
      showThanks(
          [this](QWidget*, std::function<void()> done) { showThanksBanner(std::move(done)); }),
      delegate_(std::move(delegate)),
      table_(staticMetaObject.className(), makeRows(), {.call = [this](const PaneCall& call) {
                 // OpenURL is the only request handled here; any other PaneCall is ignored.
                 if (const auto* page = std::get_if<PaneRequest::OpenURL>(&call)) {
                     delegate_.open(page->url, viewIfLoaded());
                 }
             }}) {
    // Two columns, so the five rows built by makeRows fill three lines, the last holding only the
    // coupon mail.
    table_.setColumns(kButtons, 2);
    table_.setPlain(kButtons);
}

// Builds the rows in display order: support, feedback mail, review, post, coupon mail.
std::vector<PaneRow> FeedbakReviewUpdateVC::makeRows() {
    // Each row is a Button in the kButtons section whose effect is an OpenURL call for `page`.
    const auto opener = [](const char* id, const char* label, const QUrl& page) {
        return PaneRow{.id = QLatin1String(id),
                       .kind = PaneRow::Kind::Button,
                       .label = label,
                       .effects = {.call = PaneCall{PaneRequest::OpenURL{page}}},
                       .section = kButtons};
    };
    // The mail URL is computed when the rows are built, so every press opens the same mail.
    PaneRow mail = opener("btnFeedbackMail",
                          QT_TRANSLATE_NOOP("talvor::FeedbakReviewUpdateVC", "Send Feedback..."),
                          FeedbackMail::feedbackURL());
    // The mail is the same for the whole run; with Alt held the logs first go to the desktop,
    // to be attached to it.
    mail.action = [this] {
        // Runs only when the row is pressed. An empty optional means there was nothing to report;
        // a value is the reason the logs failed, shown in a warning.
        if (const std::optional<QString> failed = FeedbackMail::gatherLogsWhenAsked()) {
            sayLogsNotGathered(*failed);
        }
    };
    return {
        opener("btnSupport", QT_TRANSLATE_NOOP("talvor::FeedbakReviewUpdateVC", "Contact Support"),
               makerPage(QStringLiteral("/contact-tech-support/"))),
        std::move(mail),
        opener("btnReview", QT_TRANSLATE_NOOP("talvor::FeedbakReviewUpdateVC", "Write a Review"),
               QUrl(QStringLiteral("https://www.macupdate.com/app/mac/10849/talvor-pro"))),
        // The short link is asked for over https, never in the clear.
        opener("btnTweet", QT_TRANSLATE_NOOP("talvor::FeedbakReviewUpdateVC", "Post About Talvor"),
               QUrl(QStringLiteral("https://clicktotweet.com/rMK53"))),
        opener("btnEmail",
               QT_TRANSLATE_NOOP("talvor::FeedbakReviewUpdateVC", "Mail a Friend a Coupon"),
               couponMailURL()),
    };
}

// Non-modal warning whose informative text is `why`. It is parented to the pane's window, or has
// no parent before the view is loaded.
void FeedbakReviewUpdateVC::sayLogsNotGathered(const QString& why) {
    QWidget* view = viewIfLoaded();
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Send Feedback"),
                                tr("The logs could not be put on your desktop."), QMessageBox::Ok,
                                view != nullptr ? view->window() : nullptr);
    box->setObjectName(QStringLiteral("feedbackLogsNotGathered"));
    box->setInformativeText(why);
    // With WA_DeleteOnClose and open() instead of exec(), the box deletes itself and nothing here
    // keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

FeedbakReviewUpdateVC::~FeedbakReviewUpdateVC() {
    // Closed with the thanks still showing: that ends them too.
    if (thanksDone_) {
        // std::exchange clears thanksDone_ before calling it, so `done` runs at most once even if
        // it re-enters this object.
        std::exchange(thanksDone_, nullptr)();
    }
}

// A line at the top of the pane, not a dialog: the pane's buttons stay usable beside it.
void FeedbakReviewUpdateVC::showThanksBanner(std::function<void()> done) {
    // thanksBanner_ is a QPointer, so it is null both before loadView and after the view is
    // destroyed. In either case `done` runs immediately and the thanks counts as shown.
    if (!thanksBanner_) {
        done();
        return;
    }
    thanksDone_ = std::move(done);
    thanksBanner_->show();
}

// Hides the banner, then runs the pending `done` once; a second click finds thanksDone_ empty.
void FeedbakReviewUpdateVC::thanksOkClicked() {
    if (thanksBanner_) {
        thanksBanner_->hide();
    }
    if (thanksDone_) {
        std::exchange(thanksDone_, nullptr)();
    }
}

QString FeedbakReviewUpdateVC::thanksText() {
    return tr(
        "Glad you like Talvor. If you have a moment here is info to help you let others "
        "know about Talvor. That helps us keep improving it for you. Thanks!");
}

// Builds a mailto: URL whose body is a fixed text followed by the shop page carrying the
// coupon_code query item. The shop URL is flattened with FullyEncoded before it becomes the body
// value.
QUrl FeedbakReviewUpdateVC::couponMailURL() {
    QUrl shop = makerPage(QStringLiteral("/product-category/mac/"));
    QUrlQuery coupon;
    coupon.addQueryItem(QStringLiteral("coupon_code"), kCouponCode);
    shop.setQuery(coupon);
    const QString body =
        tr("I have been using Talvor and thought you might like it too.\n\n"
           "The link below adds a coupon for 15% off to the shopping cart of the Larkspindle "
           "web shop; the discount shows on the total of whatever you add.\n\n") +
        shop.toString(QUrl::FullyEncoded);
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), tr("Talvor"));
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    return url;
}

void FeedbakReviewUpdateVC::ShowAlertDialogue() {
    // The `done` given here marks the thanks as shown and writes the defaults out at once. It runs
    // however the thanks ends, including when the pane is destroyed.
    showThanks(viewIfLoaded() ? viewIfLoaded()->window() : nullptr, [] {
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.setBool(true, kIsDialogShowed);
        defaults.synchronize();
    });
}

void FeedbakReviewUpdateVC::helpBtnClicked() {
    delegate_.openManual(helpPage(), viewIfLoaded());
}

void FeedbakReviewUpdateVC::OnVersionNoClicked() {
    delegate_.open(PaneLinks::changeLogPage(), viewIfLoaded());
}

// Order matters: the banner is created and hidden first so it sits above the intro and does not
// flash. The table's buttons come next, then the Alt hint, the stretch and the link row.
std::unique_ptr<QWidget> FeedbakReviewUpdateVC::loadView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(className());
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(24, 20, 24, 20);

    thanksBanner_ = new QFrame(view.get());
    thanksBanner_->setObjectName(QStringLiteral("thanksBanner"));
    thanksBanner_->setFrameShape(QFrame::StyledPanel);
    auto* bannerRow = new QHBoxLayout(thanksBanner_);
    auto* thanks = new QLabel(thanksText(), thanksBanner_);
    thanks->setWordWrap(true);
    bannerRow->addWidget(thanks, 1);
    auto* ok = new QPushButton(tr("Ok"), thanksBanner_);
    ok->setObjectName(QStringLiteral("thanksOk"));
    // The lambda's context is `this`, so the connection is dropped when the pane is destroyed.
    connect(ok, &QPushButton::clicked, this, [this] { thanksOkClicked(); });
    bannerRow->addWidget(ok, 0, Qt::AlignTop);
    thanksBanner_->hide();
    layout->addWidget(thanksBanner_);

    auto* intro = new QLabel(tr("Enjoying Talvor? Tell others, or tell us what would make it "
                                "better."),
                             view.get());
    intro->setWordWrap(true);
    layout->addWidget(intro);

    table_.build(*view, *layout);
    auto* hint = new QLabel(tr("Hold Alt while pressing Send Feedback to put Talvor's logs on "
                               "your desktop first."),
                            view.get());
    hint->setWordWrap(true);
    layout->addWidget(hint);
    layout->addStretch(1);

    const PaneLinks::LinkRow links = PaneLinks::makeLinkRow(
        *view, [this] { OnVersionNoClicked(); }, [this] { helpBtnClicked(); });
    layout->addLayout(links.layout);
    view->resize(480, 360);

    // Only while the thanks has never ended is a timer scheduled. thanksPending() reports whether
    // it is still waiting.
    if (!platform::UserDefaults::standard().boolForKey(kIsDialogShowed)) {
        thanksTimer_ =
            platform::Scheduler::shared().scheduleAfter(1.0, [this] { ShowAlertDialogue(); });
    }
    return view;
}

}  // namespace talvor
