/*
 * Creates the time and date status items on the bar from the settings, keeps four text-attribute
 * sets (time and date, each for the light and dark look), and redraws the titles with white text
 * while the time menu is open on a dark bar with a near-black time colour. It also builds the
 * analog clock icon from a face tinted with the time colour, cached until that colour or the
 * loader changes. The delegate supplies the time menu, the item texts and the tick; setLastDay(-1)
 * makes its next tick do the full update. The update methods do nothing to an item until
 * updateMenuBarItems has created it.
 */
#include "StatusItemsController.h"

#include "MenuBarDrawing.h"
#include "foundation/TalvorDateSettings.h"
#include "foundation/TalvorTimeSettings.h"
#include "platform/EventModifiers.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "widgets/TalvorTintedImage.h"

#include <QDateTime>
#include <QTime>

#include <exception>

namespace talvor {
namespace {

// Wall-clock time of `date` in `zone`; used for the midnight check and for the clock hands.
QTime timeOfDay(Date date, const QTimeZone& zone) {
    return date.toQDateTime().toTimeZone(zone).time();
}

// Only font and foreground colour are set; no shadow.
platform::TextAttributes fontAndColor(const QFont& font, const QColor& color) {
    platform::TextAttributes a;
    a.font = font;
    a.foregroundColor = color;
    return a;
}

}  // namespace

// The date view is made once here and handed to every date item that updateMenuBarItems creates;
// the default loader draws the face in code.
StatusItemsController::StatusItemsController(StatusItemsDelegate& delegate,
                                             TalvorTimeSettings& timeSettings,
                                             TalvorDateSettings& dateSettings,
                                             platform::StatusBar& statusBar,
                                             platform::UserDefaults& defaults,
                                             platform::Clock& clock)
    : delegate_(delegate),
      timeSettings_(timeSettings),
      dateSettings_(dateSettings),
      statusBar_(statusBar),
      defaults_(defaults),
      clock_(clock),
      customDateStatusItem_(std::make_shared<CustomDateStatusItem>(this, dateSettings)),
      clockFaceLoader_([] { return drawClockBase(); }) {}

// Both items leave the bar here, since their actions and the time menu's delegate capture `this`.
StatusItemsController::~StatusItemsController() {
    removeItem(TalvorTime_);
    removeItem(TalvorDate_);
}

bool StatusItemsController::isDark() const {
    return isDarkAppearance(defaults_);
}

bool StatusItemsController::darkBar() {
    // The titles' colours and the bar they are drawn on come from one reading of the look.
    const bool dark = isDark();
    statusBar_.setDark(dark);
    return dark;
}

// A null item is left alone; the reset makes the later `if (TalvorTime_)` checks treat the item as
// absent.
void StatusItemsController::removeItem(std::shared_ptr<platform::StatusItem>& item) {
    if (item) {
        statusBar_.removeStatusItem(item.get());
        item.reset();
    }
}

void StatusItemsController::updateMenuBarItems() {
    // Forces the next tick to fill the items created below completely.
    delegate_.setLastDay(-1);
    delegate_.setupASMMenu();

    // Each item is removed before it is made again, so repeated calls leave one item per kind; an
    // item switched off in the settings stays null.
    removeItem(TalvorDate_);
    if (dateSettings_.showDateMenu) {
        TalvorDate_ = statusBar_.statusItemWithLength(platform::VariableStatusItemLength);
        TalvorDate_->setHighlightMode(true);
        TalvorDate_->setView(customDateStatusItem_);
    }
    removeItem(TalvorTime_);
    if (timeSettings_.enableTimeMenu) {
        TalvorTime_ = statusBar_.statusItemWithLength(platform::VariableStatusItemLength);
        TalvorTime_->setHighlightMode(true);
    }

    if (TalvorTime_) {
        TalvorTime_->setTitle(QStringLiteral("Time"));
        if (const std::shared_ptr<platform::Menu> menu = delegate_.timeMenu()) {
            platform::MenuDelegate menuDelegate;
            menuDelegate.menuWillOpen = [this](platform::Menu& m) { menuWillOpen(m); };
            menuDelegate.menuDidClose = [this](platform::Menu& m) { menuDidClose(m); };
            menu->setDelegate(std::move(menuDelegate));
            TalvorTime_->setMenu(menu);
        }
        // Without the moon the time button moves 4 points right, the same step as
        // updateMenubaritems(false).
        if (!dateSettings_.showMoon) {
            QRectF frame = TalvorTime_->buttonFrame();
            frame.translate(4.0, 0.0);
            TalvorTime_->setButtonFrame(frame);
        }
        TalvorTime_->setAlignment(Qt::AlignRight);
        TalvorTime_->setAction([this](platform::StatusItem& sender) { timeClicked(sender); });
    }
    if (TalvorDate_) {
        TalvorDate_->setTitle(QStringLiteral("Date"));
        TalvorDate_->setAction([this](platform::StatusItem&) { dateClicked(); });
        // Rebuilds the attribute sets and the moon; `false` because lastDay was already reset
        // above.
        dateSettingUpdate(false);
    }
    // The other items are made after these two, then the tick redraws everything.
    delegate_.updateOtherItems();
    delegate_.updateTimeDate();
}

MenuBarItemAttributes StatusItemsController::dateAttributes() const {
    // The colour comes from the dark or light setting by the look read at this call;
    // menuBarItemAttributes returns both a light and a dark set.
    return menuBarItemAttributes(
        MenuBarItemKind::Date,
        {isDark() ? dateSettings_.dateColorDMode : dateSettings_.dateColor, {}},
        dateSettings_.dateFont, dateSettings_.hasDropShadow);
}

MenuBarItemAttributes StatusItemsController::timeAttributes() const {
    return menuBarItemAttributes(
        MenuBarItemKind::Time,
        {isDark() ? timeSettings_.timeColorDMode : timeSettings_.timeColor, {}},
        timeSettings_.timeFont, timeSettings_.timeHasDropShadow);
}

void StatusItemsController::UpdateFontColorMenuBar() {
    // Overwrites any white highlight drawHighlight left in the dark slots.
    const MenuBarItemAttributes date = dateAttributes();
    attrsDateDictionary = date.light;
    attrsDateDictionary_darkMode = date.dark;
    const MenuBarItemAttributes time = timeAttributes();
    attrsTimeDictionary = time.light;
    attrsTimeDictionary_darkMode = time.dark;
}

void StatusItemsController::dateSettingUpdate(bool fromNotification) {
    UpdateFontColorMenuBar();
    // Only a notification resets lastDay; the moon is updated on every call.
    if (fromNotification) {
        delegate_.setLastDay(-1);
    }
    delegate_.moonUpdate();
}

void StatusItemsController::drawHighlight(bool highlight, const QString& path) {
    // A highlight ends in the look's own colour: black would not read on a dark strip.
    const QColor white(Qt::white);
    // Only the dark slot of the named path changes; any other path changes no attributes but still
    // redraws. Unhighlighting rebuilds the set from the current settings rather than restoring a
    // saved one.
    if (path == QLatin1String("timePath")) {
        attrsTimeDictionary_darkMode =
            highlight ? fontAndColor(timeSettings_.timeFont, white) : timeAttributes().dark;
    } else if (path == QLatin1String("datePath")) {
        attrsDateDictionary_darkMode =
            highlight ? fontAndColor(dateSettings_.dateFont, white) : dateAttributes().dark;
    }

    const Date now = clock_.now();
    // Only at exactly 00:00:00 in the current zone is lastDay reset, so the next tick redoes the
    // day's parts.
    if (timeOfDay(now, clock_.currentZone()) == QTime(0, 0, 0)) {
        delegate_.setLastDay(-1);
    }
    // The date text is redrawn only when the item exists and shows its date; its width is measured
    // with the date font.
    if (TalvorDate_ && dateSettings_.showDateInMenu) {
        const QString text = delegate_.dateItemText(now);
        const double width = platform::widthOfString(text, dateSettings_.dateFont);
        customDateStatusItem_->setText(
            platform::AttributedString(text, attrsDateDictionary_darkMode),
            static_cast<float>(width), TalvorDate_->buttonFrame());
    }
    // The time title is drawn with the dark slot set above.
    if (TalvorTime_) {
        TalvorTime_->setAttributedTitle(
            platform::AttributedString(delegate_.timeItemText(now), attrsTimeDictionary_darkMode));
    }
}

void StatusItemsController::menuWillOpen(platform::Menu&) {
    // Open and close test the same condition, so the highlight appears only on a dark look with a
    // near-black dark-mode time colour.
    if (isDark() && isNearBlack(timeSettings_.timeColorDMode)) {
        drawHighlight(true, QStringLiteral("timePath"));
    }
}

void StatusItemsController::menuDidClose(platform::Menu&) {
    if (isDark() && isNearBlack(timeSettings_.timeColorDMode)) {
        drawHighlight(false, QStringLiteral("timePath"));
    }
}

void StatusItemsController::timeClicked(platform::StatusItem& sender) {
    // Only logs: the title, then the first modifier found in the order Option, Control, Shift,
    // Command.
    platform::log(QStringLiteral("Time clicked %1").arg(sender.title()));
    const platform::ModifierFlags flags = platform::currentEventModifierFlags();
    if (flags & platform::AlternateKeyMask) {
        platform::log(QStringLiteral("NSAlternateKeyMask/Option"));
    } else if (flags & platform::ControlKeyMask) {
        platform::log(QStringLiteral("NSControlKeyMask"));
    } else if (flags & platform::ShiftKeyMask) {
        platform::log(QStringLiteral("NSShiftKeyMask"));
    } else if (flags & platform::CommandKeyMask) {
        platform::log(QStringLiteral("NSCommandKeyMask"));
    }
}

void StatusItemsController::dateClicked() {
    showCal();
}

void StatusItemsController::showCal() {
    delegate_.showCal();
}

void StatusItemsController::setClockFaceLoader(std::function<QImage()> loader) {
    // A new loader drops the cached image and tint, so the next loadClockIcon calls it.
    clockFaceLoader_ = std::move(loader);
    clockImage_ = QImage();
    clockTint_.reset();
}

void StatusItemsController::loadClockIcon() {
    // Re-tinted when the time colour changes, so a new colour shows without a restart.
    if (!clockImage_.isNull() && clockTint_ == timeSettings_.timeColor) {
        return;
    }
    // With no loader the face counts as missing.
    const QImage face = clockFaceLoader_ ? clockFaceLoader_() : QImage();
    // A missing face clears the cache, so every later call asks the loader again.
    if (face.isNull()) {
        clockImage_ = QImage();
        clockTint_.reset();
        return;
    }
    // When tinting throws, the untinted face is used; the tint is still recorded, so no retry
    // happens until the colour changes.
    try {
        clockImage_ = TalvorTintedImage::tintedImageWithColor(face, timeSettings_.timeColor);
    } catch (const std::exception& e) {
        clockImage_ = face.copy();
        platform::log(
            QStringLiteral("setTimeIcon had an exception name: %1   reason: %2   userInfo: %3")
                .arg(QStringLiteral("std::exception"), QString::fromUtf8(e.what()), QString()));
    }
    clockTint_ = timeSettings_.timeColor;
}

void StatusItemsController::setTimeIcon(Date date) {
    // The icon is loaded even when the time item does not exist.
    const QTime t = timeOfDay(date, clock_.currentZone());
    loadClockIcon();
    if (!TalvorTime_) {
        return;
    }
    // With no face the item's image is cleared rather than left stale.
    if (clockImage_.isNull()) {
        TalvorTime_->setImage(QImage());
        return;
    }
    TalvorTime_->setImage(drawAnalogClockIcon(clockImage_, t.hour(), t.minute(), t.second()));
}

void StatusItemsController::updateMenubaritems(bool moveLeft) {
    if (!TalvorTime_) {
        return;
    }
    QRectF frame = TalvorTime_->buttonFrame();
    // Each call moves the button 4 points from where it is now, so calls add up.
    frame.translate(moveLeft ? -4.0 : 4.0, 0.0);
    TalvorTime_->setButtonFrame(frame);
}

void StatusItemsController::updateDateItem(const QString& text) {
    if (!TalvorDate_) {
        return;
    }
    // A hidden date gets empty text of width 0 but keeps its item.
    if (!dateSettings_.showDateInMenu) {
        customDateStatusItem_->setText(platform::AttributedString(QString()), 0.0f,
                                       TalvorDate_->buttonFrame());
        return;
    }
    // Also gives the bar the same look as the text colour chosen below.
    const bool dark = darkBar();
    platform::TextAttributes attrs = fontAndColor(
        dateSettings_.dateFont, dark ? dateSettings_.dateColorDMode : dateSettings_.dateColor);
    // The shadow (offset 2, −2, blur 0.5) is added only while the date menu is closed and the
    // setting asks for it.
    if (!customDateStatusItem_->isMenuOpen() && dateSettings_.hasDropShadow) {
        platform::TextShadow shadow;
        shadow.offset = QPointF(2.0, -2.0);
        shadow.blurRadius = 0.5;
        attrs.shadow = shadow;
    }
    // Both slots get the same set, so drawHighlight's redraw of the date uses these attributes.
    attrsDateDictionary = attrs;
    attrsDateDictionary_darkMode = attrs;
    const double width = platform::widthOfString(text, dateSettings_.dateFont);
    customDateStatusItem_->setText(platform::AttributedString(text, attrs),
                                   static_cast<float>(width), TalvorDate_->buttonFrame());
    // Text width plus room for the moon: a 60-point text gives 92 with the moon, 73 without.
    TalvorDate_->setLength(width + (dateSettings_.showMoon ? 32.0 : 13.0));
}

void StatusItemsController::updateTimeItem(const QString& text) {
    if (TalvorTime_) {
        // darkBar chooses the dark or light slot and sets the bar to match.
        TalvorTime_->setAttributedTitle(platform::AttributedString(
            text, darkBar() ? attrsTimeDictionary_darkMode : attrsTimeDictionary));
    }
}

void StatusItemsController::updateAnalogIcon(Date now) {
    // With the analog clock off, the image is cleared.
    if (timeSettings_.showAnalogClockInMenu) {
        setTimeIcon(now);
    } else if (TalvorTime_) {
        TalvorTime_->setImage(QImage());
    }
}

}  // namespace talvor
