#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace talvor {

// Exclusive segments side by side, numbered from 0 ("Light" 0, "Dark" 1).
class SegmentedControl : public QWidget {
    Q_OBJECT
  public:
    explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    QAbstractButton* segmentButton(int segment) const;

  signals:
    void activated(int segment);

  private:
    QButtonGroup* group_;
};

}  // namespace talvor
