/*
 * Shows a warning that a page could not be opened, with the page's address selectable in its
 * informative text. A static table keyed by the object name keeps track of the box shown under
 * each name, so a new call closes the earlier box of that name first. With a parent window the box
 * goes through openDialog. Without one it becomes a free, non-modal box that deletes itself when
 * closed.
 */
#include "PageNotOpened.h"

#include "OpenDialogs.h"

#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace talvor::platform {

void sayPageNotOpened(const PageNotOpened& what, QWidget* window) {
    // QPointer entries become null once their box is destroyed, so the check below skips a box
    // that is already gone; the table lives for the whole process.
    static QHash<QString, QPointer<QMessageBox>> shown;
    if (QPointer<QMessageBox>& earlier = shown[what.objectName]) {
        earlier->close();
    }
    auto* box = new QMessageBox(QMessageBox::Warning, what.title, what.text, QMessageBox::NoButton,
                                window != nullptr ? window->window() : nullptr);
    box->setObjectName(what.objectName);
    box->setInformativeText(
        !what.informative.isEmpty()
            ? what.informative
            : QObject::tr("Install a web browser or choose a default one in your desktop's "
                          "settings, then try again. Or open this page in a browser:\n%1")
                  .arg(what.page.toString()));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The address is in the informative text, whose flags only the style sets.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    box->addButton(QMessageBox::Ok);
    shown[what.objectName] = box;
    if (box->parentWidget() != nullptr) {
        openDialog(box);
        return;
    }
    // Without a parent nothing else owns the box, so it deletes itself when closed and its
    // QPointer in `shown` goes null.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

}  // namespace talvor::platform
