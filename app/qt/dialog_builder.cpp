/*
 * Turns a dialog template into Qt widgets with fixed pixel geometry. BuildDialog sets the font,
 * derives the dialog units from it, and then creates, places and chains the controls in one pass.
 * That pass carries two things from control to control: whether a default button has been chosen,
 * and the last tab stop. The widgets are children of the dialog, which deletes them, so the
 * pointers in the result must not be used after it is gone.
 */
#include "app/qt/dialog_builder.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace wqj5 {
namespace {

QWidget* CreateControl(QWidget& parent, const ControlTemplate& c, bool& defaultTaken) {
  const QString text = QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
  switch (c.kind) {
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, &parent);
      // Enter presses the focused button; the default button only while focus is on a control
      // that is not a button.
      button->setAutoDefault(true);
      // A dialog has one default button here: the first that the template marks.
      if ((c.style & kDefaultButton) != 0 && !defaultTaken) {
        button->setDefault(true);
        defaultTaken = true;
      }
      return button;
    }
    case ControlKind::kComboBox: {
      auto* combo = new QComboBox(&parent);
      combo->setEditable(false);  // a drop-down list, never sorted
      return combo;
    }
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(&parent);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
    case ControlKind::kEdit: {
      // Read-only, borderless edits serve as text displays.
      if ((c.style & kMultiLine) != 0) {
        auto* edit = new QPlainTextEdit(&parent);
        edit->setReadOnly((c.style & kReadOnly) != 0);
        edit->setFrameShape(QFrame::NoFrame);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setBackgroundRole(QPalette::Window);
        // With its viewport unfilled, the text area lets the dialog's background show through.
        edit->viewport()->setAutoFillBackground(false);
        edit->document()->setDocumentMargin(0);
        return edit;
      }
      auto* edit = new QLineEdit(&parent);
      edit->setReadOnly((c.style & kReadOnly) != 0);
      edit->setFrame(false);
      edit->setTextMargins(0, 0, 0, 0);
      QPalette palette = edit->palette();
      // A line edit paints its field in the Base colour, so taking the window's colour makes it
      // blend into the dialog.
      palette.setColor(QPalette::Base, palette.color(QPalette::Window));
      edit->setPalette(palette);
      return edit;
    }
    case ControlKind::kStaticPicture:
    case ControlKind::kStaticIcon:
      return new QLabel(&parent);
    case ControlKind::kStaticText:
      return new QLabel(text, &parent);
  }
  return nullptr;
}

}  // namespace

QFont DialogFont(const DialogTemplate& dialog) {
  const QString family =
      QString::fromUtf8(dialog.fontFamily.data(), static_cast<qsizetype>(dialog.fontFamily.size()));
  QFont::insertSubstitutions(family, {"Noto Sans CJK JP", "DejaVu Sans", "Liberation Sans"});
  QFont font(family, dialog.fontPointSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogUnits DialogUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  static const QString letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const int width = metrics.horizontalAdvance(letters);
  // Over 52 letters, width / 26 is twice the average, and adding 1 before halving rounds it to the
  // nearest pixel: 390 / 26 is 15, and (15 + 1) / 2 gives 8 for an average of 7.5.
  return {(width / 26 + 1) / 2, metrics.height()};
}

BuiltDialog BuildDialog(QWidget& dialog, const DialogTemplate& tmpl) {
  const QFont font = DialogFont(tmpl);
  dialog.setFont(font);
  const DialogUnits units = DialogUnitsOf(font);
  BuiltDialog built;
  QWidget* previous = nullptr;
  bool defaultTaken = false;
  for (const ControlTemplate& c : tmpl.controls) {
    QWidget* w = CreateControl(dialog, c, defaultTaken);
    // Each value is rounded by itself: with baseX 7, 50 units become (350 + 2) / 4 = 88 pixels.
    w->setGeometry(units.ToPixelsX(c.x), units.ToPixelsY(c.y), units.ToPixelsX(c.width),
                   units.ToPixelsY(c.height));
    // A drop-down list's template height includes its open list; closed it is one line.
    if (c.kind == ControlKind::kComboBox) w->resize(w->width(), w->sizeHint().height());
    w->setFocusPolicy((c.style & kTabStop) != 0 ? Qt::StrongFocus : Qt::NoFocus);
    // A child hidden explicitly stays hidden when the dialog is shown; the others appear together
    // with it.
    w->setVisible((c.style & kVisible) != 0);
    // Controls without an id can be reached only through inOrder. If an id occurs twice, byId
    // keeps the later control.
    if (c.id != kNoId) built.byId[c.id] = w;
    // Links each tab stop to the one before it, passing over controls that take no focus; the
    // first has no predecessor to link to.
    if (previous != nullptr && (c.style & kTabStop) != 0) QWidget::setTabOrder(previous, w);
    if ((c.style & kTabStop) != 0) previous = w;
    built.inOrder.push_back(w);
  }
  built.clientSize = QSize(units.ToPixelsX(tmpl.width), units.ToPixelsY(tmpl.height));
  dialog.setFixedSize(built.clientSize);
  return built;
}

}  // namespace wqj5
