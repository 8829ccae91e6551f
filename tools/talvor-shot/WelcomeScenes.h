#pragma once

#include <QImage>

namespace talvor::shot {

// Every page of the welcome window, in order from the left: in the light appearance above,
// the dark one below.
QImage renderWelcomePages(double scale);
// Every page of the tutorial, likewise.
QImage renderTutorialPages(double scale);

}  // namespace talvor::shot
