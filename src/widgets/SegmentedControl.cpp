/*
 * Lays out one checkable tool button per label, flush and without gaps, in an exclusive button
 * group whose ids are the label indexes. User clicks come out as activated(index). Reading and
 * setting the selection go through the group by that id.
 */
#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace talvor {

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(labels.at(i));
        button->setCheckable(true);
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::selectedSegment() const {
    return group_->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment) {
    if (QAbstractButton* b = group_->button(segment)) {
        // Checking by code sends no click, so activated fires only when the user clicks a segment.
        b->setChecked(true);
    }
}

QAbstractButton* SegmentedControl::segmentButton(int segment) const {
    return group_->button(segment);
}

}  // namespace talvor
