#pragma once

#include "PaneTable.h"
#include "PreferencePane.h"
#include "services/SwitchLightDarkVC.h"
#include "widgets/SegmentedControl.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <optional>

class QButtonGroup;

namespace talvor {

// The light/dark pane: its mode choice and menu box are table rows, the appearance segments,
// the custom time pickers and the links its own widgets; what they set is the services
// room's controller, which the pane shows again whenever it changes.
class SwitchLightDarkPane : public PreferencePane {
    Q_OBJECT
  public:
    SwitchLightDarkPane(QString nibName, SwitchLightDarkDelegate delegate);

    // The pane's controller once its view is built.
    SwitchLightDarkVC* controller() const { return controller_; }
    PaneTable* table() override { return &table_; }

    // The controls, for tests.
    QButtonGroup* radioBtnSwitch() const;
    // The checked mode's row; none while no mode is chosen.
    std::optional<int> selectedRow() const;
    SegmentedControl* selectedModeSegment() const { return selectedModeSegment_; }
    QLabel* label_light() const { return labelLight_; }
    QLabel* label_dark() const { return labelDark_; }
    QDateTimeEdit* timePicker_light() const { return timePickerLight_; }
    QDateTimeEdit* timePicker_dark() const { return timePickerDark_; }
    QCheckBox* menuBtn() const;
    QPushButton* versionNoBtn() const { return versionNoBtn_; }

  protected:
    std::unique_ptr<QWidget> loadView() override;

  private:
    std::vector<PaneRow> makeRows();
    void addTimePickers(QWidget& view, QBoxLayout& layout);
    // Shows the controller's state in the pane's own widgets and the rows.
    void showState();

    SwitchLightDarkDelegate delegate_;
    PaneTable table_;
    QPointer<SwitchLightDarkVC> controller_;
    QPointer<SegmentedControl> selectedModeSegment_;
    QPointer<QLabel> positionNote_;
    QPointer<QLabel> labelLight_;
    QPointer<QLabel> labelDark_;
    QPointer<QDateTimeEdit> timePickerLight_;
    QPointer<QDateTimeEdit> timePickerDark_;
    QPointer<QPushButton> versionNoBtn_;
};

}  // namespace talvor
