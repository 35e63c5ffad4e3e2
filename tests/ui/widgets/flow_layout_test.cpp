#include "ui/widgets/flow_layout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Five 60 by 20 boxes in 200 pixels with 8 between them: three on the first row, two on the
// second, from the start edge of the direction.
TEST(FlowLayoutTest, RowsWrapAtTheWidthFromTheStartEdge)
{
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        QWidget area;
        area.setLayoutDirection(direction);
        auto* flow = new FlowLayout(&area, 8, 6);
        std::vector<QWidget*> boxes;
        for (int i = 0; i < 5; ++i) {
            auto* box = new QWidget;
            box->setFixedSize(60, 20);
            flow->addWidget(box);
            boxes.push_back(box);
        }
        EXPECT_EQ(flow->heightForWidth(200), 46);
        flow->setGeometry(QRect(0, 0, 200, 46));
        const bool ltr = direction == Qt::LeftToRight;
        const std::vector<QPoint> expected{{ltr ? 0 : 140, 0},
                                           {ltr ? 68 : 72, 0},
                                           {ltr ? 136 : 4, 0},
                                           {ltr ? 0 : 140, 26},
                                           {ltr ? 68 : 72, 26}};
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i]->geometry().topLeft(), expected[i]) << i;
        // A box wider than the row gets a row of its own, cut to the width.
        EXPECT_EQ(flow->heightForWidth(50), 5 * 20 + 4 * 6);
    }
}

} // namespace
} // namespace velmo
