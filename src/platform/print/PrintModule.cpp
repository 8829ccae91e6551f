// The print module's entry: its printing on a QPrinter, and the log line sink the program
// hands it.
#include "platform/Printing.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <atomic>
#include <memory>

namespace talvor::platform {
namespace {

std::atomic<void (*)(const QString&)> gLog{nullptr};

void logLine(const QString& line) {
    if (auto sink = gLog.load()) {
        sink(line);
    }
}

QString printerShown(const QPrinter& printer) {
    return printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
}

// Onto the whole sheet in points: the job lays out its page itself (text stays vector in a
// PDF).
bool print(QPrinter& printer, const PrintJob& job) {
    printer.setDocName(job.title);
    printer.setResolution(72);
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    printer.setPageOrientation(job.orientation);
    QPainter painter;
    if (!painter.begin(&printer)) {
        logLine(QStringLiteral("Printing: \"%1\" could not be printed on %2")
                    .arg(job.title, printerShown(printer)));
        return false;
    }
    job.paint(painter, printer.pageLayout().paintRectPixels(printer.resolution()));
    if (!painter.end()) {
        logLine(QStringLiteral("Printing: \"%1\" could not be finished on %2")
                    .arg(job.title, printerShown(printer)));
        return false;
    }
    return true;
}

class QtPrinting final : public Printing {
  public:
    QDialog* printDialog(QWidget* parent, PrintJob job,
                         std::function<void(const QString& printer)> notPrinted) override {
        // One printer for every dialog: each starts from the choices of the one before.
        if (!printer_) {
            printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        }
        auto* dialog = new QPrintDialog(printer_.get(), parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, dialog,
                         [this, job = std::move(job), notPrinted = std::move(notPrinted)] {
                             if (!print(*printer_, job) && notPrinted) {
                                 notPrinted(printerShown(*printer_));
                             }
                         });
        return dialog;
    }

    bool printToPdf(const QString& path, const PrintJob& job) override {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        return print(printer, job);
    }

  private:
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace
}  // namespace talvor::platform

extern "C" talvor::platform::Printing* talvor_print_printing(void (*log)(const QString& line)) {
    talvor::platform::gLog.store(log);
    // Never destroyed: the program keeps its printer's choices until it ends.
    static auto* printing = new talvor::platform::QtPrinting();
    return printing;
}
