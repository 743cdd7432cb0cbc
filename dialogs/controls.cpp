/*
 * Turns a dialog template into Qt child widgets and carries window text in and out of them.
 * build_controls takes the template's entries in order, makes a widget for each, then places it,
 * joins it to its radio group and links it into the Tab chain. Two things Qt has no room for stay
 * on the widgets as dynamic properties: a label's text with its '&' characters, and an edit's
 * typing limit. The text functions cast by control kind without a check, so a widget must be
 * passed with the kind it was built from.
 */
#include "dialogs/controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <algorithm>

#include "dialogs/list_control.h"

namespace dlg {
namespace {

// The window text of a static control, kept beside what it shows.
constexpr const char* raw_text_property = "quillon_text";
// Used for both the pixmap and the widget's size, so an icon takes only its position from the
// template.
constexpr int icon_pixels = 32;

// With both flags set, center wins over right.
Qt::Alignment horizontal_alignment(unsigned flags) {
  if ((flags & ctl::center) != 0) return Qt::AlignHCenter;
  if ((flags & ctl::right) != 0) return Qt::AlignRight;
  return Qt::AlignLeft;
}

// An edit's text limit, kept beside it. Qt's own maximum length cuts a
// longer text; the system's limit stops typing only. So the maximum length
// follows the text: never below what the edit holds, never above the limit
// once the text fits it.
constexpr const char* limit_property = "quillon_limit";
constexpr int no_limit = 32767;

// A limit that was never set reads as 0 and counts as none. With a limit of 5 and a text of 8 the
// maximum is 8; when the user deletes down to 6 it becomes 6, and from 5 downwards it stays at 5.
void fit_max_length(QLineEdit& edit, qsizetype length) {
  const int limit = edit.property(limit_property).toInt();
  edit.setMaxLength(static_cast<int>(std::max<qsizetype>(limit > 0 ? limit : no_limit, length)));
}

QWidget* make_edit(QWidget& window, const control_template& c) {
  if ((c.flags & ctl::multiline) != 0) {
    auto* edit = new QPlainTextEdit(&window);
    edit->setPlainText(QString::fromStdString(c.text));
    edit->setReadOnly((c.flags & ctl::read_only) != 0);
    // Lets Tab move on to the next control instead of entering a tab character.
    edit->setTabChangesFocus(true);
    return edit;
  }
  auto* edit = new QLineEdit(QString::fromStdString(c.text), &window);
  edit->setReadOnly((c.flags & ctl::read_only) != 0);
  edit->setAlignment(horizontal_alignment(c.flags) | Qt::AlignVCenter);
  if ((c.flags & ctl::password) != 0) edit->setEchoMode(QLineEdit::Password);
  if ((c.flags & ctl::number_only) != 0) {
    // Stops other characters from being typed; text set by the program does not go through the
    // validator. The edit owns it as its parent.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  }
  // Lowers the maximum again as an overlong text gets shorter. The edit is also the context
  // object, so the connection ends with it.
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [edit](const QString& text) { fit_max_length(*edit, text.size()); });
  return edit;
}

QWidget* make_widget(QWidget& window, const control_template& c) {
  const QString text = QString::fromStdString(c.text);
  switch (c.kind) {
    case control_kind::static_text: {
      auto* label = new QLabel(shown_text(c.text), &window);
      // What the label shows cannot be turned back into the window text: "Na&me" is shown as
      // "Name". control_text reads this copy.
      label->setProperty(raw_text_property, text);
      // Keeps Qt from treating text that looks like markup as rich text.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(horizontal_alignment(c.flags) | Qt::AlignTop);
      return label;
    }
    case control_kind::group_box:
      return new QGroupBox(text, &window);
    case control_kind::push_button:
    case control_kind::default_push_button: {
      auto* button = new QPushButton(text, &window);
      button->setDefault(c.kind == control_kind::default_push_button);
      return button;
    }
    case control_kind::edit:
      return make_edit(window, c);
    case control_kind::check_box:
      return new QCheckBox(text, &window);
    case control_kind::radio_button: {
      auto* radio = new QRadioButton(text, &window);
      // Qt would otherwise make all radio buttons under the same parent exclude each other, and
      // here every group shares the window as parent. build_controls sets up the groups instead.
      radio->setAutoExclusive(false);
      return radio;
    }
    case control_kind::list_control:
      return make_report_view(window, (c.flags & ctl::single_select) != 0);
    case control_kind::icon: {
      auto* label = new QLabel(&window);
      QIcon icon = QApplication::windowIcon();
      if (icon.isNull()) icon = window.style()->standardIcon(QStyle::SP_MessageBoxInformation);
      label->setPixmap(icon.pixmap(icon_pixels, icon_pixels));
      return label;
    }
  }
  // For a kind without a case above: an empty widget, so that the caller always has something to
  // place.
  return new QWidget(&window);
}

bool takes_focus(control_kind kind) {
  return kind != control_kind::static_text && kind != control_kind::group_box && kind != control_kind::icon;
}

}  // namespace

QString shown_text(const std::string& text) {
  const QString raw = QString::fromStdString(text);
  QString shown;
  shown.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // Drops the '&' and takes the next character as it is, so "&Name" gives "Name" and "A&&B"
    // gives "A&B". A '&' at the very end has nothing to mark and is kept.
    if (raw[i] == u'&' && i + 1 < raw.size()) ++i;
    shown.append(raw[i]);
  }
  return shown;
}

// The dialog font here is wider than the one the layouts were drawn with: a
// one-line label whose text no longer fits grows to the right instead of
// breaking its text into lines that its height cannot show.
void fit_single_line(QLabel& label) {
  const QFontMetrics metrics(label.font());
  // Room for two lines or more means the label was meant to wrap. With a line height of 16, a
  // label 32 high keeps its wrapping and one 20 high is treated as a single line.
  if (label.height() >= 2 * metrics.height()) return;
  const int needed = metrics.horizontalAdvance(label.text()) + 2;
  label.setWordWrap(false);
  if (needed > label.width()) label.resize(needed, label.height());
}

// Each result points into tmpl.controls, so the template must outlive the results and its list
// must not change meanwhile. The widgets belong to the window.
std::vector<built_control> build_controls(QWidget& window, const dialog_template& tmpl, base_units units) {
  std::vector<built_control> built;
  built.reserve(tmpl.controls.size());
  QButtonGroup* radios = nullptr;
  QWidget* previous_stop = nullptr;
  for (const control_template& c : tmpl.controls) {
    QWidget* widget = make_widget(window, c);
    QRect place = to_pixels(c.rect, units);
    if (c.kind == control_kind::icon) place.setSize(QSize(icon_pixels, icon_pixels));
    widget->setGeometry(place);
    // Has to follow setGeometry, since it compares the text with the label's height and width.
    if (c.kind == control_kind::static_text) fit_single_line(static_cast<QLabel&>(*widget));
    // A group runs from a control with the group flag to the next one; its
    // radio buttons exclude each other, whatever else lies between them.
    if ((c.flags & ctl::group) != 0) radios = nullptr;
    if (c.kind == control_kind::radio_button) {
      // Made only when a radio button turns up, so groups without any cost nothing. Radio buttons
      // ahead of the first group flag share one group as well.
      if (radios == nullptr) radios = new QButtonGroup(&window);
      radios->addButton(static_cast<QAbstractButton*>(widget));
    }
    if (!takes_focus(c.kind)) {
      // Texts, frames and icons let clicks through to what lies under or
      // over them, and a group box stays under the controls it frames
      // wherever the template lists it.
      widget->setFocusPolicy(Qt::NoFocus);
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
      if (c.kind == control_kind::group_box) widget->lower();
    } else if ((c.flags & ctl::tab_stop) != 0) {
      widget->setFocusPolicy(Qt::StrongFocus);
      if (previous_stop != nullptr) QWidget::setTabOrder(previous_stop, widget);
      previous_stop = widget;
    } else {
      // Can be clicked into, but Tab passes it by.
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    if ((c.flags & ctl::disabled) != 0) widget->setEnabled(false);
    // An explicit hide lasts when the window is shown; the other children appear along with it.
    if ((c.flags & ctl::hidden) != 0) widget->setVisible(false);
    built.push_back(built_control{&c, widget});
  }
  return built;
}

// Gives the text with its '&' characters, not what is displayed. List controls and icons have none
// and give an empty string.
std::string control_text(control_kind kind, const QWidget& widget) {
  switch (kind) {
    case control_kind::static_text:
      return widget.property(raw_text_property).toString().toStdString();
    case control_kind::group_box:
      return static_cast<const QGroupBox&>(widget).title().toStdString();
    case control_kind::push_button:
    case control_kind::default_push_button:
    case control_kind::check_box:
    case control_kind::radio_button:
      return static_cast<const QAbstractButton&>(widget).text().toStdString();
    case control_kind::edit:
      // An edit is one of two widget classes, depending on the multiline flag it was built with,
      // so the class is tested here.
      if (const auto* line = qobject_cast<const QLineEdit*>(&widget)) return line->text().toStdString();
      return static_cast<const QPlainTextEdit&>(widget).toPlainText().toStdString();
    case control_kind::list_control:
    case control_kind::icon:
      break;
  }
  return {};
}

void set_control_text(control_kind kind, QWidget& widget, const std::string& text) {
  const QString value = QString::fromStdString(text);
  switch (kind) {
    case control_kind::static_text:
      // Both copies must change together, or control_text would go on returning the old text. The
      // label keeps its size, even when the new text is longer.
      widget.setProperty(raw_text_property, value);
      static_cast<QLabel&>(widget).setText(shown_text(text));
      break;
    case control_kind::group_box:
      static_cast<QGroupBox&>(widget).setTitle(value);
      break;
    case control_kind::push_button:
    case control_kind::default_push_button:
    case control_kind::check_box:
    case control_kind::radio_button:
      static_cast<QAbstractButton&>(widget).setText(value);
      break;
    case control_kind::edit:
      if (auto* line = qobject_cast<QLineEdit*>(&widget)) {
        // The maximum has to grow before the text goes in: with a limit of 5, setText would cut 8
        // characters to 5, and textChanged would come too late to help.
        fit_max_length(*line, value.size());
        line->setText(value);
      } else {
        static_cast<QPlainTextEdit&>(widget).setPlainText(value);
      }
      break;
    case control_kind::list_control:
    case control_kind::icon:
      break;
  }
}

void set_edit_limit(QLineEdit& edit, int chars) {
  // A negative limit becomes 0, no limit. The property is written first because fit_max_length
  // reads it.
  edit.setProperty(limit_property, std::max(chars, 0));
  fit_max_length(edit, edit.text().size());
}

int edit_limit(const QLineEdit& edit) { return edit.property(limit_property).toInt(); }

}  // namespace dlg
