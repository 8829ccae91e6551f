/*
 * Implements a picture well that takes dropped pictures and lets its own picture be dragged out.
 * Every drag handler decides through pictureFrom, which tries embedded image data, then PNG or
 * dragType() bytes, then local files. Entering sets the highlight through draggingEntered; leaving
 * or dropping clears it. An accepted drop from another source records the first local file URL,
 * passes the picture to the delegate and sets ShowDefaultCalBGImg, without itself changing the
 * shown picture. Painting draws the picture at pictureRect, placed by fitted for the scaling mode,
 * or else a sunken empty frame, with any highlight border drawn on top.
 */
#include "DragView.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace talvor {

DragView::DragView(QWidget* parent) : QWidget(parent) {
    // Without this, Qt sends no drag enter or drop events, and none of the drag handlers below
    // would run.
    setAcceptDrops(true);
}

void DragView::setHighlighted(bool on) {
    highlighted_ = on;
    update();
}

void DragView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void DragView::setImageFile(const QString& path) {
    imageFile_ = path;
    // Auto-transform applies the file's orientation tag, so rotated photos show upright. The path
    // is kept even when reading fails and the picture becomes null.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    setImage(path.isEmpty() ? QImage() : reader.read());
}

std::optional<QImage> DragView::pictureFrom(const QMimeData& mime) {
    // The sources are tried in order and the first usable one wins. A null image at any step falls
    // through to the next source.
    if (mime.hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime.imageData());
        if (!image.isNull()) {
            return image;
        }
    }
    // The dragType() bytes are what mouseMoveEvent puts on a drag out of a well, PNG-encoded as
    // well.
    for (const QString& format : {QStringLiteral("image/png"), dragType()}) {
        if (mime.hasFormat(format)) {
            const QImage image = QImage::fromData(mime.data(format));
            if (!image.isNull()) {
                return image;
            }
        }
    }
    // Only existing local files are read, so remote URLs and directories are skipped. With several
    // files, the first one that decodes is used.
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            QImageReader reader(url.toLocalFile());
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            if (!image.isNull()) {
                return image;
            }
        }
    }
    return std::nullopt;
}

bool DragView::draggingEntered(const QMimeData& mime) {
    // The picture is decoded just to decide whether to accept; the result is dropped and decoded
    // again on drop.
    const bool usable = pictureFrom(mime).has_value();
    if (usable) {
        setHighlighted(true);
    }
    return usable;
}

bool DragView::performDragOperation(const QMimeData& mime, const QObject* source) {
    setHighlighted(false);
    // A drag out of this same well dropped back onto it changes nothing, yet still counts as
    // handled.
    if (source == this) {
        return true;
    }
    if (const std::optional<QImage> picture = pictureFrom(mime)) {
        // The file is forgotten first, so a picture dropped as data leaves imageFile_ empty. With
        // several URLs, the first local one is recorded.
        imageFile_.clear();
        for (const QUrl& url : mime.urls()) {
            if (url.isLocalFile()) {
                imageFile_ = url.toLocalFile();
                break;
            }
        }
        // image_ is not set here, so the well shows the new picture only if something calls
        // setImage.
        if (delegate_) {
            delegate_(*picture);
        }
        // This is written and synchronized even when no delegate is installed.
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("ShowDefaultCalBGImg"));
        defaults.synchronize();
    }
    return true;
}

void DragView::setScaling(Scaling scaling) {
    scaling_ = scaling;
    update();
}

QRect DragView::pictureRect() const {
    return image_.isNull() ? QRect() : fitted(image_.size(), size(), scaling_);
}

QRect DragView::fitted(const QSize& picture, const QSize& area, Scaling scaling) {
    // Example with a 200x100 picture in a 100x100 area: Proportional gives 100x50 at (0,25),
    // IndependentAxes gives 100x100 at (0,0), and None gives 200x100 at (-50,0), cropped by the
    // widget.
    QSize drawn = picture;
    if (scaling == Scaling::Proportional) {
        drawn = picture.scaled(area, Qt::KeepAspectRatio);
    } else if (scaling == Scaling::IndependentAxes) {
        drawn = area;
    }
    return {QPoint((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2),
            drawn};
}

void DragView::mousePressEvent(QMouseEvent* event) {
    // The press point is kept so mouseMoveEvent can measure the drag distance from where the press
    // began.
    pressedAt_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void DragView::mouseMoveEvent(QMouseEvent* event) {
    // The well's picture can be dragged out, to other programs or back onto itself.
    if (!image_.isNull() && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressedAt_).manhattanLength() >=
            QApplication::startDragDistance()) {
        // The QDrag takes ownership of this mime data once setMimeData is called.
        auto* mime = new QMimeData;
        mime->setImageData(image_);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Storing the PNG under dragType() lets a receiving well's pictureFrom find it by that
        // format.
        image_.save(&buffer, "PNG");
        mime->setData(dragType(), png);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(QPixmap::fromImage(image_.scaled(64, 64, Qt::KeepAspectRatio)));
        // exec runs until the drop ends; returning afterwards skips the base handler for this
        // move.
        drag->exec(Qt::CopyAction);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void DragView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(), image_);
    } else {
        paintEmptyWell(painter);
    }
    if (highlighted_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void DragView::paintEmptyWell(QPainter& painter) const {
    // Sunken like a field to drop into, in the palette's own pair: it reads in either look.
    painter.fillRect(rect(), palette().color(QPalette::Base));
    // The frame is drawn through the current style with its default frame width, so the empty well
    // matches the style's sunken panels.
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = rect();
    frame.frameShape = QFrame::StyledPanel;
    frame.state |= QStyle::State_Sunken;
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.midLineWidth = 0;
    style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, this);
}

void DragView::dragEnterEvent(QDragEnterEvent* event) {
    if (draggingEntered(*event->mimeData())) {
        // CopyAction means a drop never moves or removes the dragged data at its source.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DragView::dragLeaveEvent(QDragLeaveEvent* event) {
    // The highlight that draggingEntered set must go when the drag leaves without dropping.
    setHighlighted(false);
    QWidget::dragLeaveEvent(event);
}

void DragView::dropEvent(QDropEvent* event) {
    // This is checked here because performDragOperation reports success even for an unusable
    // picture.
    if (!pictureFrom(*event->mimeData())) {
        setHighlighted(false);
        event->ignore();
        return;
    }
    performDragOperation(*event->mimeData(), event->source());
    event->acceptProposedAction();
}

}  // namespace talvor
