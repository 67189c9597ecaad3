// SPDX-License-Identifier: MIT
#include "app/flow_group.h"

#include <algorithm>

namespace kv::app {

// Queues members in the order they are added and moves nothing until relayout() runs. That call
// splits them into rows, places each row once its height is known and, without a fixed area,
// resizes the group to fit. Sizes are read at that moment, so a member resized later needs another
// relayout().
FlowGroup::FlowGroup(QWidget* parent, RowAlign align) : QWidget(parent), align_(align) {}

void FlowGroup::add(QWidget* member, QMargins margins) {
    member->setParent(this);
    members_.push_back({member, margins});
}

void FlowGroup::set_fixed_area(QSize size) {
    fixed_ = size;
    setFixedSize(size);
}

void FlowGroup::relayout() {
    // First split into rows, then place each row with its height known.
    std::vector<std::vector<const Member*>> rows(1);
    int x = 0;
    for (const auto& m : members_) {
        const int w = m.widget->width() + m.margins.left() + m.margins.right();
        // The x > 0 test lets a member wider than the area take a row of its own without leaving
        // an empty one before it. At a width of 100, two 60-wide members with margins of 3 count
        // 66 each: 66 + 66 > 100, so the second starts a new row.
        if (fixed_.isValid() && x > 0 && x + w > fixed_.width()) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(&m);
        x += w;
    }
    int y = 0;
    int right = 0;
    for (const auto& row : rows) {
        int height = 0;
        for (const Member* m : row)
            height = std::max(height, m->widget->height() + m->margins.top() + m->margins.bottom());
        x = 0;
        for (const Member* m : row) {
            const int outer = m->widget->height() + m->margins.top() + m->margins.bottom();
            int top = y;
            if (align_ == RowAlign::Bottom)
                top += height - outer;
            else if (align_ == RowAlign::Center)
                top += (height - outer) / 2;
            m->widget->move(x + m->margins.left(), top + m->margins.top());
            x += m->widget->width() + m->margins.left() + m->margins.right();
        }
        right = std::max(right, x);
        y += height;
    }
    if (!fixed_.isValid()) resize(right, y);
}

} // namespace kv::app
