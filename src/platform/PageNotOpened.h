#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace talvor::platform {

// What to say when nothing on this computer showed a page the user asked for.
struct PageNotOpened {
    QString objectName;  // one box of each name at a time: asking again replaces it
    QString title;
    QString text;  // what could not be opened, and why
    QUrl page;     // given to be copied into a browser by hand
    // What the user can do instead; none: install or choose a browser, or open `page` by hand.
    QString informative{};
};

// A warning with the page's address, selectable, and what to install or choose. Over
// `window`'s window (window-modal) when there is one, else a box of its own that does not
// hold the rest of the program (a menu that has closed has no window).
void sayPageNotOpened(const PageNotOpened& what, QWidget* window);

}  // namespace talvor::platform
