#pragma once

#include "PaneDelegate.h"
#include "PaneTable.h"
#include "PreferencePane.h"
#include "calendar/CalSource.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QVariantMap>

#include <vector>

class QGroupBox;
class QTabWidget;

namespace talvor {

class GCalender;
class HotKeyField;
namespace platform {
class ReachabilityProbe;
}

// The mini calendar's pane: its months and their layout, font sizes, the month the grid
// starts with, calendar systems, first weekday, week numbers, the relative-day phrase, its
// menu-bar item, the login item, two global hot keys, and which calendars it shows and how
// their days are marked. Every change is written at once to the standard user defaults and
// announced in the process ("PrefsChanged", "loadCalendarEvents").
class TCalendarPrefs : public PreferencePane {
    Q_OBJECT
  public:
    explicit TCalendarPrefs(QString nibName, PaneDelegate delegate = {});
    ~TCalendarPrefs() override;

    static Manual::Section helpPage() { return Manual::Section::MenubarCalendar; }

    PaneTable* table() override { return &table_; }
    // Looks again for calendar files that no calendar reads (moved away, or newly dropped).
    // The desktop may have refused the hot keys since the pane was made (a portal answers
    // later).
    void viewDidShow() override {
        showLooseFiles();
        showHotKeyProblems();
    }

    // The calendar systems offered, in item order (ICU identifiers).
    static const QStringList& custCalendars();
    // Rows and columns of each month layout, in item order.
    struct Layout {
        int rows;
        int cols;
    };
    static const std::vector<Layout>& monthLayouts();
    // Day-number, title and day-view text sizes of each font set, in item order.
    struct FontSet {
        int number;
        int title;
        int text;
    };
    static const std::vector<FontSet>& fontSets();

    // The week-number box's title: ISO 8601 weeks for Monday-first Gregorian months.
    void validateISOReady();
    // Keeps the auxiliary calendar system apart from the main one.
    void validateAuxMenu();
    // The hot-key fields' action: a cleared field unbinds its hot key.
    void hotKeyChanged(HotKeyField& field);
    // The stopwatch's field: stored with the per-feature hot keys and bound at once.
    void stopWatchHotKeyChanged(const HotKeyField& field);
    // Shows or hides a source's events, and stores it.
    void setSource(const CalSourcePtr& source, bool enabled);
    // Opens the highlight picker for the selected row of `table`.
    void showColorPanel(QTableWidget* table);
    // The picker's report for the selected row of the table last used.
    void highlightChanged(const SourceHighlight& highlight);
    // Forgets the stored settings of the source with `token`.
    void removeSourcePref(const QString& token);

    // The back end the mini calendar shows: its radio button, its tab, "SelectedCalendar",
    // then the calendars of that back end are read again.
    void selectBackEnd(bool google);
    // Signs in to Google, or out (a sign-in under way is cancelled). Never waits: the pane
    // follows the outcome as it comes.
    void btnPressed_GoogleLoginLogout();
    // Lists the Google calendars again.
    void loadPersonalSources();
    // Where the connection is looked up (tests); null: the system's routes.
    void setReachabilityProbe(const platform::ReachabilityProbe* probe) { probe_ = probe; }
    // The text of the last alert shown, and the alert while open (tests).
    QString lastAlertText() const { return lastAlertText_; }
    QMessageBox* alert() const { return alert_; }

    // Null until the view is built.
    QWidget* control(const QString& id) const;
    QTableWidget* sourceTable(const QString& id) const;
    // The sources a table shows, in row order.
    const std::vector<CalSourcePtr>& sourcesOf(const QTableWidget* table) const;

  protected:
    std::unique_ptr<QWidget> loadView() override;

  private:
    struct SourceTable;
    // The rows, in the order the controls appear.
    std::vector<PaneRow> makeRows();
    std::vector<PaneRow> monthRows();
    std::vector<PaneRow> systemRows();
    // A calendar system's pop-up beside its box.
    PaneRow systemMenu(const QString& id, const QString& box, PaneBinding binding);
    std::vector<PaneRow> startRows();
    // A setting of the mini calendar: written at once, then the week-number title follows
    // and the change is announced.
    PaneBinding setting(std::function<QVariant()> read, std::function<void(const QVariant&)> write);
    // A calendar system's box turned on while its pop-up shows none: the first one offered.
    void pickSystem(const QString& box, const QString& menu);
    bool secondCalendarShown() const;
    void perform(const PaneCall& call);
    void buildKeys(QGroupBox& keysBox);
    // Says under the login box that its entry could not be changed, or nothing.
    void showLoginProblem(bool failed);
    // Says under the hot keys which ones the desktop refused, and why.
    void showHotKeyProblems();
    QTableWidget* makeSourceTable(QTabWidget& tabs, const QString& id);
    void addSourcePage(QTabWidget& tabs, const SourceTable& t);
    QTabWidget* buildSourceTabs(QWidget& view);
    QString mainCalendar() const;
    void loadSettings();
    void fillTable(SourceTable& t);
    void showRow(SourceTable& t, int row);
    SourceTable* tableEntry(const QTableWidget* table);
    bool isPublic(const QTableWidget* table) const;
    QString prefKey(const QTableWidget* table, const CalSource& source) const;
    void storeSourcePrefs();
    void postPrefsChanged(const QVariantMap& userInfo = {});
    void backEndChosen(bool google);
    QWidget* googlePage(QWidget* parent, QTableWidget* table);
    // The Google client's fields: what the user entered, or whose value wins instead.
    void showGoogleClient();
    void googleClientEdited();
    // The account line, the sign-in button and the reload button as the sign-in stands.
    void showGoogleState();
    // The sign-in page's address with a Copy button, for a browser that did not open.
    QWidget* signInAddressBox(QWidget& page);
    void showSignInAddress();
    void fillGoogleTable();
    // Under the tables: the ticked public calendars whose feed could not be fetched, and the
    // shown Google calendars whose events could not be loaded.
    void showFeedFailures();
    // Under the tables: iCalendar files put straight into a calendars folder, which no
    // calendar reads.
    void showLooseFiles();
    void showAlert(const QString& text);
    void postCalendarsLoaded();
    bool online() const;

    QPointer<QMessageBox> alert_;
    QString lastAlertText_;
    const platform::ReachabilityProbe* probe_ = nullptr;
    bool signingIn_ = false;
    bool listing_ = false;

    PaneDelegate delegate_;
    QPointer<QWidget> view_;
    QVariantMap sourcePrefs_;
    std::vector<SourceTable> tables_;
    QPointer<QTableWidget> currentTableView_;
    bool loading_ = false;
    PaneTable table_;
    QPointer<QTimer> looseFilesLater_;    // the view's
    platform::Observation eventsLoaded_;  // first to go: it redraws the view's note
};

}  // namespace talvor
