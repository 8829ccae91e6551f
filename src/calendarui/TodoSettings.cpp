/*
 * Turns to-do priorities into four levels and gives each level a label, a colour and the to-do
 * icon. Values stored in the user defaults win over the built-in ones. levelOf folds a file
 * priority of 1 to 9 into a level key. text and colour look that key up first in a stored map,
 * then in the built-in table. The icon is drawn from a single character at paint time, in the
 * current palette's colours.
 */
#include "TodoSettings.h"

#include "foundation/ColorExtras.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <algorithm>
#include <utility>

namespace talvor::TodoSettings {

// Built once on first call. Keys run from highest to lowest priority, and titles are only marked
// for translation here; text() translates them in the same context.
const std::array<Priority, 4>& priorities() {
    static const std::array<Priority, 4> all = {{
        {"9", QT_TRANSLATE_NOOP("talvor::TalvorTodoViewController", "Hot"), QColor(220, 50, 47)},
        {"5", QT_TRANSLATE_NOOP("talvor::TalvorTodoViewController", "Warm"), QColor(230, 150, 30)},
        {"1", QT_TRANSLATE_NOOP("talvor::TalvorTodoViewController", "Cold"), QColor(40, 110, 210)},
        {"0", QT_TRANSLATE_NOOP("talvor::TalvorTodoViewController", "None"), QColor(120, 120, 120)},
    }};
    return all;
}

// For example, 3 gives "9", 5 gives "5", 7 gives "1", and 0, 10 or any negative value gives "0".
QString levelOf(int filePriority) {
    if (filePriority >= 1 && filePriority <= 4) {
        return QStringLiteral("9");
    }
    if (filePriority == 5) {
        return QStringLiteral("5");
    }
    if (filePriority >= 6 && filePriority <= 9) {
        return QStringLiteral("1");
    }
    return QStringLiteral("0");
}

namespace {

// Returns nullptr for any key outside the four built-in levels.
const Priority* find(const QString& level) {
    for (const Priority& p : priorities()) {
        if (level == QLatin1String(p.key)) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace

QString text(const QString& level, const platform::UserDefaults& defaults) {
    // A stored entry wins whenever its key is present, even when its text is empty.
    const QVariantMap stored = defaults.objectForKey(kPriorityText).toMap();
    if (stored.contains(level)) {
        return stored.value(level).toString();
    }
    const Priority* p = find(level);
    return p ? QCoreApplication::translate("talvor::TalvorTodoViewController", p->title)
             : QString();
}

QColor colour(const QString& level, const platform::UserDefaults& defaults) {
    const QVariantMap stored = defaults.objectForKey(kPriorityColors).toMap();
    // The stored value is parsed as bytes; a missing or unparsable entry falls back to the
    // built-in colour, and an unknown level gives an invalid QColor.
    if (const std::optional<QColor> c = ColorExtras::color(stored.value(level).toByteArray())) {
        return *c;
    }
    const Priority* p = find(level);
    return p ? p->colour : QColor();
}

int iconTag(const platform::UserDefaults& defaults) {
    const QVariant stored = defaults.objectForKey(kPrefsIcon);
    // Missing settings give 1, and so does any out-of-range value such as 0 or 7.
    const int tag = stored.isValid() ? stored.toInt() : 1;
    return tag >= 1 && tag <= 3 ? tag : 1;
}

// Any tag other than 2 or 3 gets the check mark, matching iconTag's fallback to 1.
QString iconGlyph(int tag) {
    switch (tag) {
        case 2:
            return QStringLiteral("\u2630");  // a list
        case 3:
            return QStringLiteral("\u270E");  // a note
        default:
            return QStringLiteral("\u2713");  // a check mark
    }
}

namespace {

// The glyph in the text colour of the look at the time it is drawn: a picture made once in
// black stayed black on the dark look's menus and lists.
class GlyphIconEngine : public QIconEngine {
  public:
    explicit GlyphIconEngine(QString glyph) : glyph_(std::move(glyph)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const QPalette palette = QGuiApplication::palette();
        // Selected icons take the highlighted-text colour, disabled ones the disabled window-text
        // colour, and all other modes the active window-text colour.
        const QColor ink =
            mode == QIcon::Selected
                ? palette.color(QPalette::HighlightedText)
                : palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                QPalette::WindowText);
        QFont font = painter->font();
        // The glyph fills 13/16 of the height: a 16-pixel rect gives 13 pixels, and the size is
        // kept at least 1 for tiny rects.
        font.setPixelSize(std::max(1, rect.height() * 13 / 16));
        // Save and restore keep the caller's font and pen unchanged after drawing.
        painter->save();
        painter->setFont(font);
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A transparent fill leaves only the glyph on the pixmap.
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, picture.rect(), mode, state);
        return picture;
    }

    // QIcon clones its engine when it needs its own copy, so the clone must carry the same glyph.
    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_); }

  private:
    QString glyph_;
};

}  // namespace

QIcon icon(int tag) {
    // QIcon takes ownership of the engine it is given.
    return QIcon(new GlyphIconEngine(iconGlyph(tag)));
}

}  // namespace talvor::TodoSettings
