#pragma once

#include <QPoint>
#include <QRect>

class QString;
class QWidget;

namespace talvor::platform {

// The one rule for where a window of ours goes. Its frame, the window with the decorations a
// window manager puts around it, lies wholly inside the free area of its screen
// (Screens::freeArea: below the strip, also where no window manager keeps windows off it), as
// near the place asked for as that allows; a window larger than the area shrinks where its
// minimum size allows, else its top left stays inside. The decorations are the window's own
// once a window manager has framed it (Qt reads _NET_FRAME_EXTENTS where the manager gives them,
// else the frame window around it); before that, those it gave the last window of ours it
// framed; none for a window that draws its own frame. A window placed before it is framed is
// looked at again when it first shows framed, and moved inside if its frame lies outside.
//
// Moves `window` so that its frame's top left is at `frameTopLeft`, kept by the rule.
void placeFrameAt(QWidget& window, const QPoint& frameTopLeft);

// Puts a window of ours on the free area by the rule: centred over `over` when given, else on
// the area. Call it before a window shows, or after, to correct a place Qt chose.
void placeInFreeArea(QWidget& window, const QWidget* over = nullptr);

// `frame` moved as little as needed to lie inside `area`; where it is larger, its top left
// lies inside.
QRect keptInside(const QRect& frame, const QRect& area);

// A window's place kept under its autosave name in the standard user defaults
// ("NSWindow Frame <name>", "x y width height"), so that it opens there again, also after a
// restart. Its size is the window's own (a drawer or a layout sets it).
void saveWindowFrame(const QWidget& window, const QString& autosaveName);
// Puts the window where it was saved when its frame there still lies wholly on the free area
// of its screen; else places it as placeInFreeArea does (the first time, or after the screens
// changed). Call it before the window shows.
void restoreWindowFrame(QWidget& window, const QString& autosaveName);

}  // namespace talvor::platform
