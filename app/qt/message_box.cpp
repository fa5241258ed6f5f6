#include "app/qt/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QTextOption>

namespace wqj5 {
namespace {

constexpr int kTabStopChars = 8;

// A label whose plain text expands each tab to the next tab stop.
class TabbedLabel : public QLabel {
 public:
  TabbedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, 100000, 100000),
                                              Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs,
                                              text(), TabStopDistance(font()));
    const QMargins m = contentsMargins();
    return bounds.size() + QSize(m.left() + m.right() + 1, m.top() + m.bottom());
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(TabStopDistance(font()));
    painter.drawText(QRectF(contentsRect()), text(), option);
  }
};

}  // namespace

int TabStopDistance(const QFont& font) {
  return kTabStopChars * QFontMetrics(font).averageCharWidth();
}

std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text, const std::string& title,
                                            BoxIcon icon, QWidget* parent) {
  const QMessageBox::Icon qicon = icon == BoxIcon::kError         ? QMessageBox::Critical
                                  : icon == BoxIcon::kInformation ? QMessageBox::Information
                                                                  : QMessageBox::Warning;
  const QString body = QString::fromStdString(text);
  auto box = std::make_unique<QMessageBox>(qicon, QString::fromStdString(title), body,
                                           QMessageBox::Ok, parent);
  // Paths and device texts are shown as they are, never as markup.
  box->setTextFormat(Qt::PlainText);
  if (!body.contains('\t')) return box;
  // QLabel's plain text puts tab stops at a fixed pixel distance: the box's own label gives its
  // place to one that puts them where the text expects.
  auto* label = box->findChild<QLabel*>("qt_msgbox_label");
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  const int index = grid != nullptr && label != nullptr ? grid->indexOf(label) : -1;
  if (index < 0) return box;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  auto* tabbed = new TabbedLabel(body, box.get());
  tabbed->setContentsMargins(label->contentsMargins());
  grid->addWidget(tabbed, row, column, rows, columns, label->alignment());
  label->hide();
  grid->removeWidget(label);
  return box;
}

}  // namespace wqj5
