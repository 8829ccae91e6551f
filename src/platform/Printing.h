#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QDialog;
class QPainter;
class QRectF;
class QWidget;

namespace talvor::platform {

// One page to print. The printer is set to points (72 a unit), the whole sheet and no margins,
// so that `paint` lays the page out itself: `sheet` is the paper in points.
struct PrintJob {
    QString title;  // the document's name in the print queue and the PDF
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    std::function<void(QPainter& painter, const QRectF& sheet)> paint;
};

// Printing on Qt Print Support, in a module of its own loaded at the first print: a start of
// the program does not load Qt Print Support and CUPS before its first frame.
class Printing {
  public:
    virtual ~Printing() = default;
    // A print dialog for `parent`'s window, not shown yet (the caller places and opens it; it
    // deletes itself when closed). Accepted, it prints `job` on the printer chosen, whose
    // settings the next dialog starts from; `notPrinted` gets the printer's name (or the file
    // printed to) when printing there cannot start or finish. (A job handed to the print
    // system and lost later is the print system's to report.)
    virtual QDialog* printDialog(QWidget* parent, PrintJob job,
                                 std::function<void(const QString& printer)> notPrinted) = 0;
    // Prints `job` into the PDF file `path`, as the dialog's print to file does; false, with a
    // log line, when the file cannot be drawn on.
    virtual bool printToPdf(const QString& path, const PrintJob& job) = 0;
};

// The print module, loaded by the first call (from the GUI thread): its printing, or why
// there is none (said once in the log), in words for the user.
struct PrintModule {
    Printing* printing = nullptr;
    QString missing;
};
const PrintModule& printModule();

// The module's one exported function: its printing, logging through `log`.
inline constexpr char kPrintModuleEntry[] = "talvor_print_printing";
using PrintModuleEntry = Printing* (*)(void (*log)(const QString& line));

}  // namespace talvor::platform
