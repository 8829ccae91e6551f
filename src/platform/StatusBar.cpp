/*
 * Holds the model side of the status bar. A StatusBar owns its items through shared_ptr, in
 * creation order. Each StatusItem stores what presenters draw, and its setters emit a signal only
 * when a value really changes, so a presenter can redraw on every signal. An item keeps a raw
 * pointer back to its bar, which the bar clears when it removes the item or is destroyed. An item
 * a caller keeps after that reports no bar.
 */
#include "StatusBar.h"

#include "Menu.h"

#include <atomic>

namespace talvor::platform {

StatusItemView::~StatusItemView() = default;

void StatusItemView::mouseDown(const StatusItemMouseEvent&) {}

void StatusItemView::mouseUp(const StatusItemMouseEvent&) {}

// Emits only on a real change; setView forwards widthChanged to the item's changed, so presenters
// measure a variable-length item again.
void StatusItemView::setWidth(double width) {
    if (width_ != width) {
        width_ = width;
        emit widthChanged();
    }
}

// Only StatusBar calls this private constructor, and it passes itself as the bar.
StatusItem::StatusItem(StatusBar* bar, double length) : bar_(bar), length_(length) {}

StatusItem::~StatusItem() = default;

void StatusItem::setLength(double length) {
    if (length_ != length) {
        length_ = length;
        emit changed();
    }
}

void StatusItem::setTitle(const QString& title) {
    setAttributedTitle(AttributedString(title));
}

void StatusItem::setAttributedTitle(const AttributedString& title) {
    // An equal title emits nothing, so a clock that sets the same text again causes no redraw.
    if (!(attributedTitle_ == title)) {
        attributedTitle_ = title;
        emit changed();
    }
}

void StatusItem::setImage(const QImage& image) {
    if (image_ != image) {
        image_ = image;
        emit changed();
    }
}

void StatusItem::setAlignment(Qt::Alignment alignment) {
    // Vertical bits are dropped before comparing: AlignRight|AlignVCenter is stored as AlignRight,
    // and setting it after AlignRight emits nothing.
    alignment &= Qt::AlignHorizontal_Mask;
    if (alignment_ != alignment) {
        alignment_ = alignment;
        emit changed();
    }
}

// Only the origin is stored. For example, an item of length 30 in a bar, not yet shown, gets a 30
// x 24 frame. Variable and square lengths give width 0 until a presenter sets the window frame,
// and an item without a bar gets height 0.
QRectF StatusItem::buttonFrame() const {
    // The size is the presenter's width once shown; until then the bar's thickness.
    const QSizeF size = windowFrame_.isEmpty()
                            ? QSizeF(length_ > 0 ? length_ : 0, bar_ ? bar_->thickness() : 0)
                            : windowFrame_.size();
    return QRectF(buttonOrigin_, size);
}

// The frame's size is ignored, because buttonFrame derives it.
void StatusItem::setButtonFrame(const QRectF& frame) {
    if (buttonOrigin_ != frame.topLeft()) {
        buttonOrigin_ = frame.topLeft();
        emit changed();
    }
}

void StatusItem::setToolTip(const QString& toolTip) {
    if (toolTip_ != toolTip) {
        toolTip_ = toolTip;
        emit changed();
    }
}

void StatusItem::setHighlightMode(bool on) {
    if (highlightMode_ != on) {
        highlightMode_ = on;
        emit changed();
    }
}

void StatusItem::setHighlighted(bool on) {
    if (highlighted_ != on) {
        highlighted_ = on;
        emit changed();
    }
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
    if (menu_ != menu) {
        menu_ = std::move(menu);
        emit menuChanged();
    }
}

// Cutting the old view's connections to this item keeps it from triggering changed after it is
// replaced; changed is emitted even when the view is cleared.
void StatusItem::setView(std::shared_ptr<StatusItemView> view) {
    if (view_ == view) {
        return;
    }
    if (view_) {
        disconnect(view_.get(), nullptr, this, nullptr);
    }
    view_ = std::move(view);
    if (view_) {
        connect(view_.get(), &StatusItemView::needsDisplay, this, &StatusItem::changed);
        connect(view_.get(), &StatusItemView::widthChanged, this, &StatusItem::changed);
    }
    emit changed();
}

// A null menu is ignored; the presenter listening to the signal opens the menu.
void StatusItem::popUpStatusItemMenu(const std::shared_ptr<Menu>& menu) {
    if (menu) {
        emit popUpMenuRequested(menu);
    }
}

// Uses its own signal rather than changed, because a new screen rectangle does not alter what is
// drawn.
void StatusItem::setWindowFrame(const QRectF& frame) {
    if (windowFrame_ != frame) {
        windowFrame_ = frame;
        emit windowFrameChanged();
    }
}

void StatusItem::performClick(ModifierFlags modifiers) {
    if (!action_) {
        return;
    }
    // The action may remove the item from its bar; keep both alive through the call.
    const Action action = action_;
    // The scope object lives until the method returns, so whatever it sets covers the whole action
    // call.
    ScopedEventModifiers scope(modifiers);
    action(*this);
}

namespace {

// A replacement bar installed by setSystemStatusBar; null selects the built-in static one.
std::atomic<StatusBar*> gSystemBar{nullptr};

}  // namespace

StatusBar::StatusBar() = default;

// Items that outlive the bar then return null from statusBar(), and buttonFrame stops reading the
// bar.
StatusBar::~StatusBar() {
    for (const auto& item : items_) {
        item->bar_ = nullptr;
    }
}

StatusBar& StatusBar::systemStatusBar() {
    if (StatusBar* bar = gSystemBar.load()) {
        return *bar;
    }
    // Created on first use when no replacement is installed; it stays alive after a replacement is
    // later removed.
    static StatusBar system;
    return system;
}

void StatusBar::setSystemStatusBar(StatusBar* bar) {
    gSystemBar.store(bar);
}

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
    // Plain new, because make_shared cannot reach the private constructor.
    std::shared_ptr<StatusItem> item(new StatusItem(this, length));
    items_.push_back(item);
    emit itemAdded(item.get());
    return item;
}

void StatusBar::setDark(bool dark) {
    if (dark_ != dark) {
        dark_ = dark;
        emit appearanceChanged();
    }
}

void StatusBar::removeStatusItem(const StatusItem* item) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->get() == item) {
            // This copy keeps the item alive through the signal even when the bar held the last
            // reference. Clearing the window frame marks the item as not shown.
            const std::shared_ptr<StatusItem> keep = *it;
            items_.erase(it);
            keep->bar_ = nullptr;
            keep->setWindowFrame(QRectF());
            emit itemRemoved(keep.get());
            return;
        }
    }
}

}  // namespace talvor::platform
