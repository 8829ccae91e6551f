#include "Printing.h"

#include "ProgramModule.h"

namespace talvor::platform {
namespace {

PrintModule load() {
    QString why;
    // Never closed: its dialogs and printer live as long as the program.
    if (auto entry = reinterpret_cast<PrintModuleEntry>(openModuleEntry(
            kPrintModule, kPrintModuleEntry, QStringLiteral("printing is off"), &why))) {
        return {entry(&logFromModule), {}};
    }
    return {nullptr, why};
}

}  // namespace

const PrintModule& printModule() {
    static const PrintModule module = load();
    return module;
}

}  // namespace talvor::platform
