#include "platform/qt/widget_factory.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <utility>

#include "platform/qt/picture_pixels.h"
#include "platform/qt/qt_text.h"

namespace sb::qt {
namespace {

// The face every text is drawn in: a CJK face that Debian installs (fonts-wqy-microhei),
// whose Chinese characters are as wide as the pixel size.
const QString kFace = QStringLiteral("WenQuanYi Micro Hei");

// A label or picture box that sends its main-button presses and releases to the core. Qt
// gives the release to the control that was pressed, wherever the pointer is; it goes on as
// a release over this control or over none. Without a forward, it sends nothing.
class EventLabel : public QLabel {
 public:
  EventLabel(QWidget* parent, std::string_view name, Forward forward)
      : QLabel(parent), name_(name), forward_(std::move(forward)) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    QLabel::mousePressEvent(e);
    if (forward_ && e->button() == Qt::LeftButton) forward_(name_, Event::MouseDown);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QLabel::mouseReleaseEvent(e);
    if (forward_ && e->button() == Qt::LeftButton) {
      const bool over = rect().contains(e->position().toPoint());
      forward_(over ? name_ : std::string_view(), Event::MouseUp);
    }
  }

 private:
  std::string_view name_;
  Forward forward_;
};

// The window's pictures, kept in the program as plain pixels.
QPixmap PictureOf(Image image) {
  const char* file = image == Image::Banner  ? ":/pictures/banner.pixels"
                     : image == Image::Badge ? ":/pictures/badge.pixels"
                                             : nullptr;
  const QList<QImage> read =
      file != nullptr ? ReadPixels(QString::fromLatin1(file)) : QList<QImage>();
  return read.isEmpty() ? QPixmap() : QPixmap::fromImage(read.front());
}

QWidget* MakeButton(const ControlDef& def, QWidget* parent, const Forward& forward) {
  auto* button = new QPushButton(parent);
  QString caption = Ui(def.text);
  button->setText(caption.replace(u'&', QStringLiteral("&&")));  // no mnemonics
  button->setAutoDefault(false);
  if (def.events.Has(Event::Click)) {
    QObject::connect(button, &QPushButton::clicked, button,
                     [forward, name = def.name] { forward(name, Event::Click); });
  }
  return button;
}

QWidget* MakeLabel(const ControlDef& def, QWidget* parent, const Forward& forward) {
  const bool mouse = def.events.Has(Event::MouseDown) || def.events.Has(Event::MouseUp);
  auto* label = new EventLabel(parent, def.name, mouse ? forward : Forward());
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 0);
  if (def.kind == Kind::PictureBox) {
    // Natural size from the top-left corner, cut off at the box's edges.
    label->setPixmap(PictureOf(def.image));
    label->setScaledContents(false);
  } else {
    label->setText(Ui(def.text));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  if (def.kind == Kind::TransparentLabel) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(def.textColor.r, def.textColor.g, def.textColor.b));
    label->setPalette(palette);
    label->setAutoFillBackground(false);
  }
  return label;
}

QWidget* MakeListBox(const ControlDef& def, QWidget* parent, const Forward& forward) {
  auto* box = new QListWidget(parent);
  box->setFont(FontOf(def.listBox.font));
  QPalette palette = box->palette();
  const Rgb text = def.listBox.text, back = def.listBox.background;
  palette.setColor(QPalette::Text, QColor(text.r, text.g, text.b));
  palette.setColor(QPalette::Base, QColor(back.r, back.g, back.b));
  box->setPalette(palette);
  box->setSelectionMode(def.listBox.singleSelection ? QAbstractItemView::SingleSelection
                                                    : QAbstractItemView::ExtendedSelection);
  box->setUniformItemSizes(true);
  box->setEditTriggers(QAbstractItemView::NoEditTriggers);
  if (def.events.Has(Event::DoubleClick)) {
    QObject::connect(
        box, &QListWidget::itemDoubleClicked, box,
        [forward, name = def.name](QListWidgetItem*) { forward(name, Event::DoubleClick); });
  }
  return box;
}

QWidget* MakeSlider(const ControlDef& def, QWidget* parent, const Forward& forward) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setRange(def.slider.min, def.slider.max);
  bar->setValue(def.slider.position);
  bar->setPageStep(def.slider.pageStep);
  bar->setSingleStep(def.slider.lineStep);
  // Every real change of the value, whether by mouse, keyboard or wheel, and only those.
  if (def.events.Has(Event::PositionChanged)) {
    QObject::connect(bar, &QSlider::valueChanged, bar,
                     [forward, name = def.name](int) { forward(name, Event::PositionChanged); });
  }
  return bar;
}

}  // namespace

QFont FontOf(const FontDef& def) {
  QFont font(kFace);
  font.setStyleHint(QFont::SansSerif);
  if (def.height > 0) font.setPixelSize(def.height);
  if (!def.face.empty()) font.setFamilies({Ui(def.face), kFace});
  font.setWeight(QFont::Weight(std::clamp(def.weight / 10 * 10, 100, 900)));
  font.setItalic(def.italic);
  font.setUnderline(def.underline);
  font.setStrikeOut(def.strikeOut);
  return font;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const QImage& size : ReadPixels(QStringLiteral(":/pictures/icon.pixels"))) {
    icon.addPixmap(QPixmap::fromImage(size));
  }
  return icon;
}

QWidget* MakeWidget(const ControlDef& def, QWidget* parent, const Forward& forward) {
  QWidget* widget = nullptr;
  switch (def.kind) {
    case Kind::Window:
    case Kind::TabControl:
    case Kind::MediaPlayer:
    case Kind::FileDialog:
      return nullptr;
    case Kind::PushButton:
      widget = MakeButton(def, parent, forward);
      break;
    case Kind::Label:
    case Kind::TransparentLabel:
    case Kind::PictureBox:
      widget = MakeLabel(def, parent, forward);
      break;
    case Kind::ListBox:
      widget = MakeListBox(def, parent, forward);
      break;
    case Kind::Slider:
      widget = MakeSlider(def, parent, forward);
      break;
  }
  if (widget == nullptr) return nullptr;
  widget->setObjectName(Ui(def.name));
  widget->setGeometry(def.left, def.top, def.width, def.height);
  widget->setFocusPolicy(def.tabStop ? Qt::StrongFocus : Qt::NoFocus);
  if (def.cursor == Cursor::Hand) widget->setCursor(Qt::PointingHandCursor);
  widget->setVisible(def.visible);  // with its page, or at once on a page already shown
  return widget;
}

}  // namespace sb::qt
