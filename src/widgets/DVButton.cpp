/*
 * Paints a push button itself. The style draws only the bevel, because text and icon are cleared
 * from its option and a flat button gets none. The title is then drawn over it in textColor_. Each
 * paintEvent first reapplies awakeFromNib; in dark mode it also makes the button flat and drops
 * any background other than light grey or none.
 */
#include "DVButton.h"

#include "NamedColors.h"
#include "foundation/FoundationKeys.h"
#include "platform/UserDefaults.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace talvor {

// awakeFromNib runs here too, so the title colour is set before the first paint.
DVButton::DVButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    awakeFromNib();
}

void DVButton::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void DVButton::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    update();
}

bool DVButton::isDarkAppearance() {
    const QVariant style =
        platform::UserDefaults::standard().objectForKey(keys::AppleInterfaceStyle);
    return style.typeId() == QMetaType::QString;
}

void DVButton::awakeFromNib() {
    textColor_ = isDarkAppearance() ? QColor(Qt::white) : QColor(Qt::black);
}

void DVButton::paintEvent(QPaintEvent*) {
    awakeFromNib();
    if (isDarkAppearance()) {
        setFlat(true);
        const bool keep = backgroundColor_ == NamedColors::lightGrayColor() ||
                          !backgroundColor_.isValid() || backgroundColor_.alpha() == 0;
        if (!keep) {
            backgroundColor_ = QColor(Qt::transparent);
        } else if (backgroundColor_.isValid() && backgroundColor_.alpha() > 0) {
            textColor_ = Qt::black;  // white would not read on the light grey kept
        }
    }
    QPainter painter(this);
    if (backgroundColor_.isValid() && backgroundColor_.alpha() > 0) {
        painter.fillRect(rect(), backgroundColor_);
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // Nothing here clears the flat flag, so it stays true for every paint after one in dark mode.
    if (!isFlat()) {
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setFont(font());
    painter.setPen(textColor_);
    painter.drawText(contents, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
}

}  // namespace talvor
