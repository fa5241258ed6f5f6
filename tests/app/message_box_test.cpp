/*
 * Shows a version report in a message box, finds the visible label that carries it, and checks
 * that the text is unchanged, that the values start in one column and that the label is wide
 * enough for a longer line.
 */
#include "app/qt/message_box.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <string>

namespace wqj5 {
namespace {

TEST(MessageBox, TheVersionReportsValuesLineUp) {
  const std::string report =
      "BOOT:\t\t1.00    \nUPDATER: \t1.01    \nMAIN:\t\t1.10 -> 1.20\nDSP:\t\t2.00    "
      "\nCPLD:\t\t3.00    ";
  auto box = MakeMessageBox(report, "Version Information", BoxIcon::kInformation, nullptr);
  box->show();
  const QLabel* shown = nullptr;
  for (const QLabel* label : box->findChildren<QLabel*>())
    if (label->isVisible() && label->text().contains('\t')) shown = label;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text().toStdString(), report);
  // Where the text after each line's tabs begins.
  const QFontMetrics metrics(shown->font());
  // The bar marks where a value would start. The measured width includes the tabs before it, so
  // equal widths mean that different heads reach the same tab stop.
  auto valueAt = [&](const char* head) {
    return metrics
        .boundingRect(QRect(0, 0, 10000, 100), Qt::TextExpandTabs, QString(head) + "|",
                      TabStopDistance(shown->font()))
        .width();
  };
  for (const char* head : {"UPDATER: \t", "MAIN:\t\t", "DSP:\t\t", "CPLD:\t\t"})
    EXPECT_EQ(valueAt(head), valueAt("BOOT:\t\t")) << head;
  EXPECT_GE(shown->width(), metrics.horizontalAdvance("UPDATER: 1.01 -> 1.20"));
}

}  // namespace
}  // namespace wqj5
