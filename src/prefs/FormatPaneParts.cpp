/*
 * Builds the parts shared by the format panes: a pop-up controller over a FormatList, a composer
 * group, colour wells and panels, and small helpers for rendering, appearance and font labels.
 * FormatPopUp keeps list_ as the source of truth and rebuilds the combo box from it after each
 * successful add or delete. A failed write is logged and reported in a warning box over the
 * pop-up's window. Deletion asks through the replaceable confirmDelete hook and reports its result
 * through a callback rather than a return value.
 */
#include "FormatPaneParts.h"

#include "foundation/FoundationKeys.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/OpenDialogs.h"
#include "platform/UserDefaults.h"
#include "widgets/FormatTokenField.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace talvor {

FormatPopUp::FormatPopUp(FormatList::Kind kind, QComboBox* popup, QObject* parent)
    : QObject(parent), kind_(kind), popup_(popup) {
    // The default question is a warning box with Yes and No. The answer is true only when the
    // clicked button is Yes, so closing the box any other way counts as No.
    confirmDelete = [](QWidget* window, std::function<void(bool)> answer) {
        auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                    tr("Are you sure you want to delete this format"),
                                    QMessageBox::NoButton, window);
        QPushButton* yes = box->addButton(tr("Yes"), QMessageBox::YesRole);
        box->addButton(tr("No"), QMessageBox::NoRole);
        box->setInformativeText(QString());
        platform::openDialog(box, [box, yes, answer = std::move(answer)](int) {
            answer(box->clickedButton() == yes);
        });
    };
}

void FormatPopUp::buildFormatPOPMenu(QComboBox& popup, FormatList::Kind kind,
                                     const QStringList& list, Date now, const QTimeZone& zone) {
    // Each item's text is the entry rendered at `now` in `zone`, and its data is the raw entry.
    popup.clear();
    auto* model = qobject_cast<QStandardItemModel*>(popup.model());
    for (const QString& entry : list) {
        QString title = renderFormatEntry(kind, entry, now, zone);
        if (title.isEmpty()) {
            title = entry;  // a pattern that renders as nothing still needs a visible item
        }
        popup.addItem(title, entry);
        // Separators are disabled through the combo's QStandardItemModel. With any other model
        // they stay enabled, and selectFormat's separator check is what rejects them.
        if (FormatList::isSeparator(entry) && model != nullptr) {
            model->item(popup.count() - 1)->setEnabled(false);
        }
    }
}

// Reloads the list of this kind and rebuilds the pop-up, which resets the combo's selection.
void FormatPopUp::LoadDateFormatMenu() {
    list_ = FormatList::load(kind_);
    rebuild();
}

// Does nothing once the combo box has been destroyed, since popup_ is a QPointer.
void FormatPopUp::rebuild() {
    if (!popup_) {
        return;
    }
    const platform::Clock& clock = platform::Clock::shared();
    buildFormatPOPMenu(*popup_, kind_, list_.entries(), clock.now(), clock.currentZone());
}

// When the pattern is not in the list the current index is left unchanged.
void FormatPopUp::select(const QString& pattern) {
    if (!popup_) {
        return;
    }
    if (const std::optional<int> index = FormatList::indexOfPattern(list_.entries(), pattern)) {
        popup_->setCurrentIndex(*index);
    }
}

// The informative text is "why (path)", naming the user's list file. The box has no parent once
// the pop-up is gone.
void FormatPopUp::sayNotSaved(const QString& text, const QString& why) const {
    // Over the pane, where the change was asked for: a beep named neither the list nor why.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), text, QMessageBox::Ok,
                                popup_ ? popup_->window() : nullptr);
    box->setObjectName(QStringLiteral("formatNotSaved"));
    box->setInformativeText(tr("%1 (%2)").arg(why, FormatList::userPath(kind_)));
    platform::openDialog(box);
}

// An index of -1 (no pop-up, or nothing selected) is passed on, so translateDateFormatStr decides
// what it maps to, using `fallback` when it has nothing.
QString FormatPopUp::selectedPattern(const QString& fallback) const {
    const int index = popup_ ? popup_->currentIndex() : -1;
    return FormatList::translateDateFormatStr(index, list_.entries(), fallback);
}

bool FormatPopUp::add(const QString& pattern) {
    QString why;
    // On failure the log names the list's file and path, and the pop-up is neither rebuilt nor
    // reselected.
    if (!list_.add(pattern, &why)) {
        platform::log(QStringLiteral("Bad %1 file, %2: %3")
                          .arg(FormatList::fileName(kind_), FormatList::userPath(kind_), why));
        sayNotSaved(tr("The format was not added to the list."), why);
        return false;
    }
    rebuild();
    select(pattern);
    return true;
}

void FormatPopUp::deleteSelected(std::function<void(bool deleted)> done) {
    const int index = popup_ ? popup_->currentIndex() : -1;
    // With nothing selected, `done(false)` runs at once and no question is asked.
    if (index < 0) {
        done(false);
        return;
    }
    // The index is captured when the question is asked; the removal acts on that index whatever
    // happens in between.
    confirmDelete(popup_ ? popup_->window() : nullptr, [this, index,
                                                        done = std::move(done)](bool yes) {
        if (!yes) {
            done(false);
            return;
        }
        QString why;
        if (!list_.remove(index, &why)) {
            platform::log(QStringLiteral("The format was not deleted from %1: %2")
                              .arg(FormatList::userPath(kind_), why));
            sayNotSaved(tr("The format was not deleted."), why);
            done(false);
            return;
        }
        rebuild();
        if (popup_) {
            // Clamps to the new last item. For example, deleting index 4 of 5 items leaves 4, so
            // `at` is 3. nearestPattern then picks a non-separator near it, and index 0 is used
            // when it finds none.
            const int at = std::min(index, popup_->count() - 1);
            popup_->setCurrentIndex(FormatList::nearestPattern(list_.entries(), at).value_or(0));
        }
        done(true);
    });
}

FormatComposerParts buildFormatComposer(QWidget& parent, const QString& title,
                                        const std::vector<FormatTokenSource>& sources,
                                        std::function<QString(const QString& pattern)> render) {
    FormatComposerParts parts;
    parts.group = new QGroupBox(title, &parent);
    parts.group->setObjectName(QStringLiteral("composer"));
    auto* column = new QVBoxLayout(parts.group);
    auto* grid = new QGridLayout;
    column->addLayout(grid);
    parts.field = new FormatTokenField(parts.group);
    parts.field->setObjectName(QStringLiteral("customFormatField"));
    std::vector<TokenString> tokens;
    QHash<qint32, std::vector<FormatAlternative>> menus;
    // Each source takes two grid rows, label above sample. For example, source 7 lands with its
    // label at row 2, column 2 and its sample at row 3, column 2.
    const int perRow = 5;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const FormatTokenSource& source = sources[i];
        const QString sample = render(source.pattern);
        auto* label = new QLabel(source.label, parts.group);
        auto* field = new FormatTokenSourceLabel(static_cast<int>(i), sample, parts.group);
        field->setObjectName(source.id);
        const int r = static_cast<int>(i) / perRow * 2;
        const int c = static_cast<int>(i) % perRow;
        grid->addWidget(label, r, c, Qt::AlignHCenter);
        grid->addWidget(field, r + 1, c);
        // A double-click sends the source's own sample.
        QObject::connect(
            field, &FormatTokenSourceLabel::activated, parts.field,
            [target = parts.field, field](int index) {
                // Appends the token that this sample's text and source index stand for at the end
                // of the custom field.
                target->append(target->representedObjectForEditingString(field->text(), index));
            });
        parts.sources.push_back(field);
        // The tokens stay index-aligned with `sources` and with the labels' indices.
        tokens.push_back(source.token(sample));
        if (!source.alternatives.empty()) {
            // QHash::insert replaces, so when several sources share a menuType, the last one's
            // alternatives win.
            menus.insert(source.menuType, source.alternatives);
        }
    }
    parts.field->setSources(std::move(tokens));
    // `render` is moved only here, after the loop has used it for every sample.
    parts.field->setMenus(std::move(menus), std::move(render));
    auto* hint = new QLabel(QObject::tr("Drag the samples into the field and type text between "
                                        "them; a sample in the field offers its other forms."),
                            parts.group);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addWidget(parts.field);
    auto* foot = new QHBoxLayout;
    parts.preview = new QLabel(parts.group);
    parts.preview->setObjectName(QStringLiteral("customPreview"));
    // Plain text, so a preview that happens to look like markup is shown as written.
    parts.preview->setTextFormat(Qt::PlainText);
    parts.add = new QPushButton(QObject::tr("Add to List"), parts.group);
    parts.add->setObjectName(QStringLiteral("addToMenu"));
    parts.add->setEnabled(false);
    foot->addWidget(new QLabel(QObject::tr("Preview:"), parts.group));
    foot->addWidget(parts.preview, 1);
    foot->addWidget(parts.add);
    column->addLayout(foot);
    return parts;
}

QPushButton* makeColourWell(QWidget& parent, const QString& objectName) {
    auto* well = new QPushButton(&parent);
    well->setObjectName(objectName);
    // The fixed size keeps every well the same whatever the colour or style.
    well->setFixedSize(44, 22);
    return well;
}

void showWellColour(QPushButton& well, const QColor& color) {
    // A border of its own makes the style paint the background flat.
    well.setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                      "palette(mid); border-radius: 2px; } "
                                      "QPushButton:disabled { border: 1px dashed palette(mid); }")
                           .arg(color.name(QColor::HexArgb)));
    // Keeps the colour on the button as a "colour" property, next to the style sheet that paints
    // it.
    well.setProperty("colour", color);
}

QColorDialog* openColourPanel(QWidget* parent, const QColor& color,
                              std::function<void(const QColor&)> changed) {
    // Non-modal and deleted on close. With NoButtons, the only output is the currentColorChanged
    // signal.
    auto* panel = new QColorDialog(color, parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QColorDialog::ShowAlphaChannel);
    panel->setOption(QColorDialog::NoButtons);
    // The panel is the connection's context, so `changed` stops being called once the panel is
    // deleted.
    QObject::connect(panel, &QColorDialog::currentColorChanged, panel, std::move(changed));
    panel->show();
    return panel;
}

QString renderNow(const QString& pattern) {
    const platform::Clock& clock = platform::Clock::shared();
    return formatWithPattern(pattern, clock.now(), clock.currentZone());
}

bool appearanceIsDark() {
    // A missing key reads as an empty string, which counts as light.
    return platform::UserDefaults::standard()
               .objectForKey(keys::AppleInterfaceStyle)
               .toString()
               .compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0;
}

QString fontLabelText(const QFont& font) {
    // The size is printed with no decimals and a minimum width of two, so 14.0 gives "Name 14" and
    // 9.0 gives "Name  9".
    return QStringLiteral("%1 %2").arg(font.family(),
                                       QString::asprintf("%2.0f", font.pointSizeF()));
}

}  // namespace talvor
