// SPDX-License-Identifier: MIT
#pragma once
// A flow group: lays its members out left to right in the order they were added, each with its
// own margins, and starts a new row when a member would cross a fixed width. Without a fixed
// width the group takes the size of what it holds.

#include <QMargins>
#include <QWidget>

#include <vector>

namespace kv::app {

class FlowGroup : public QWidget {
  public:
    enum class RowAlign { Top, Center, Bottom };

    explicit FlowGroup(QWidget* parent, RowAlign align = RowAlign::Top);

    // Adds a member (made a child of the group) with the margins around it.
    void add(QWidget* member, QMargins margins = QMargins(3, 3, 3, 3));
    // Wrap at this width and keep this size, instead of taking the size of the members.
    void set_fixed_area(QSize size);
    // Places the members; call after they all have their sizes.
    void relayout();

  private:
    struct Member {
        QWidget* widget;
        QMargins margins;
    };
    std::vector<Member> members_;
    RowAlign align_;
    QSize fixed_;
};

} // namespace kv::app
