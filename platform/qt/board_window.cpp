#include "platform/qt/board_window.h"

#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "app/dispatcher.h"
#include "app/window_definition.h"
#include "base/encoding.h"
#include "base/guarded.h"
#include "base/shell.h"
#include "customlist/list_box.h"
#include "platform/qt/qt_file_dialog.h"

namespace sb::qt {
namespace {

// The outer size the window asks for, and the client area every control needs to be whole:
// the slider's right edge is at 520, the pin buttons' lower edge at 519.
constexpr QSize kOuterSize(532, 556);
constexpr QSize kMinClientSize(520, 519);
constexpr int kTabStripMaxHeight = 32;

QString Ui(std::string_view gbk) {
  return QString::fromUtf8(GbkToUtf8(gbk));
}

std::string Gbk(const QString& text) {
  return Utf8ToGbk(text.toUtf8().toStdString());
}

// The face every text is drawn in: a CJK face that Debian installs (fonts-wqy-microhei),
// whose Chinese characters are as wide as the pixel size.
const QString kFace = QStringLiteral("WenQuanYi Micro Hei");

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

// A label or picture box that sends its main-button presses and releases to the core. Qt
// gives the release to the control that was pressed, wherever the pointer is; it goes on as
// a release over this control or over none. Without a forward, it sends nothing.
class EventLabel : public QLabel {
 public:
  using Forward = std::function<void(std::string_view control, Event)>;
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

// The tab control: the tab strip at its top and six pages the size of the whole control,
// so that page controls are placed from the control's corner, tab strip included, and are
// cut off at its edges.
class TabArea : public QWidget {
 public:
  TabArea(QWidget* parent, const ControlDef& def) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setFont(FontOf(def.tabFont));
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setDrawBase(false);
    for (const PageDef& page : Pages()) {
      auto* widget = new QWidget(this);
      widget->setGeometry(0, 0, def.width, def.height);
      widget->hide();
      pages_.push_back(widget);
      const int index = bar_->addTab(Ui(page.caption));
      bar_->setTabToolTip(index, Ui(page.secondText));
    }
    const QSize hint = bar_->sizeHint();
    bar_->setGeometry(0, 0, std::min(hint.width(), def.width),
                      std::min(hint.height(), kTabStripMaxHeight));
    bar_->raise();
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int index) { Show(index); });
    Show(bar_->currentIndex());
  }

  QTabBar* Bar() const { return bar_; }
  QWidget* PageWidget(int page) const {
    return page >= 1 && page <= int(pages_.size()) ? pages_[size_t(page - 1)] : nullptr;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = rect().adjusted(0, bar_->height() - 1, 0, 0);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    frame.tabBarRect = bar_->geometry();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }

 private:
  void Show(int index) {
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(int(i) == index);
  }

  QTabBar* bar_;
  std::vector<QWidget*> pages_;
};

class WindowOps : public MainWindowOps {
 public:
  explicit WindowOps(QWidget* window) : window_(window) {}
  // Sets or clears the stay-on-top hint. A shown window keeps its place and stays shown:
  // the hint goes straight to its native window instead of re-creating it.
  void SetAlwaysOnTop(bool on) override {
    Qt::WindowFlags flags = window_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (flags == window_->windowFlags()) return;
    if (QWindow* handle = window_->windowHandle()) {
      window_->overrideWindowFlags(flags);
      handle->setFlags(flags);
    } else {
      window_->setWindowFlags(flags);
    }
  }

 private:
  QWidget* window_;
};

class SliderPort : public Slider {
 public:
  explicit SliderPort(QSlider*& slider) : slider_(slider) {}
  int Position() override { return slider_ != nullptr ? slider_->value() : 0; }

 private:
  QSlider*& slider_;
};

// The custom list. A refill (remove all, then append every name) is drawn once: updates
// stay off from its first change until the handler that made it has returned.
class ListPort : public ListBox {
 public:
  explicit ListPort(QListWidget*& list) : list_(list) {}
  void RemoveAll() override {
    if (list_ == nullptr) return;
    BeginChange();
    list_->clear();
  }
  void Append(const std::string& item) override {
    if (list_ == nullptr) return;
    BeginChange();
    list_->addItem(Ui(item));
  }
  int CurrentSelection() override {
    if (list_ == nullptr) return -1;
    const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
  }
  std::string ItemText(int index) override {
    const QListWidgetItem* item = list_ != nullptr && index >= 0 ? list_->item(index) : nullptr;
    return item != nullptr ? Gbk(item->text()) : std::string();
  }
  void EndChanges() {
    if (!changing_) return;
    changing_ = false;
    // Lay the items out (and show the scroll bar) now, so the one redraw is the last.
    list_->doItemsLayout();
    list_->setUpdatesEnabled(true);
  }

 private:
  void BeginChange() {
    if (changing_) return;
    changing_ = true;
    list_->setUpdatesEnabled(false);
  }

  QListWidget*& list_;
  bool changing_ = false;
};

}  // namespace

QFont ProgramFont() {
  const ControlDef* window = FindControl(names::kMainWindow);
  return FontOf(window != nullptr ? window->font : FontDef{});
}

QByteArray WindowSound() {
  QFile wav(QStringLiteral(":/assets/window.wav"));
  return wav.open(QIODevice::ReadOnly) ? wav.readAll() : QByteArray();
}

struct BoardWindow::Impl {
  Impl(BoardWindow* window, WindowServices services)
      : qtDialog(window),
        windowOps(window),
        sliderPort(slider),
        listPort(list),
        dispatcher(Ports{services.player, services.shell, windowOps, sliderPort, listPort,
                         services.dialog != nullptr ? *services.dialog : qtDialog,
                         services.files}) {}

  // Every control event enters the core here.
  void Forward(std::string_view control, Event event) {
    Guarded([&] { dispatcher.Dispatch(control, event); });
    Guarded([&] { listPort.EndChanges(); });
  }

  QSlider* slider = nullptr;
  QListWidget* list = nullptr;
  TabArea* tabs = nullptr;
  std::map<std::string_view, QWidget*> controls;
  QtFileDialog qtDialog;
  WindowOps windowOps;
  SliderPort sliderPort;
  ListPort listPort;
  Dispatcher dispatcher;
};

BoardWindow::BoardWindow(WindowServices services)
    : QWidget(nullptr), impl_(std::make_unique<Impl>(this, services)) {
  setFont(ProgramFont());
  const auto defs = WindowDefinition();
  // The tab control first, so the pages exist before their controls are made.
  for (const ControlDef& def : defs) {
    if (def.kind == Kind::TabControl) {
      impl_->tabs = new TabArea(this, def);
      impl_->tabs->setGeometry(def.left, def.top, def.width, def.height);
      impl_->tabs->setObjectName(Ui(def.name));
      impl_->controls[def.name] = impl_->tabs;
    }
  }

  for (const ControlDef& def : defs) {
    const std::string_view name = def.name;
    auto forward = [this, name](Event e) { impl_->Forward(name, e); };
    QWidget* parent = this;
    if (def.container != kClientArea) {
      parent = impl_->tabs != nullptr ? impl_->tabs->PageWidget(def.container) : nullptr;
      if (parent == nullptr) continue;  // a page that the definition does not have
    }

    QWidget* widget = nullptr;
    switch (def.kind) {
      case Kind::Window:
        setWindowTitle(Ui(def.text));
        impl_->controls[name] = this;
        continue;
      case Kind::TabControl:
      case Kind::MediaPlayer:
      case Kind::FileDialog:
        continue;
      case Kind::PushButton: {
        auto* button = new QPushButton(parent);
        QString caption = Ui(def.text);
        button->setText(caption.replace(u'&', QStringLiteral("&&")));  // no mnemonics
        button->setAutoDefault(false);
        if (def.events.Has(Event::Click)) {
          QObject::connect(button, &QPushButton::clicked, button,
                           [forward] { forward(Event::Click); });
        }
        widget = button;
        break;
      }
      case Kind::Label:
      case Kind::TransparentLabel:
      case Kind::PictureBox: {
        EventLabel::Forward mouse;
        if (def.events.Has(Event::MouseDown) || def.events.Has(Event::MouseUp)) {
          mouse = [this](std::string_view control, Event e) { impl_->Forward(control, e); };
        }
        auto* label = new EventLabel(parent, name, std::move(mouse));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(0, 0, 0, 0);
        if (def.kind == Kind::PictureBox) {
          // Natural size from the top-left corner, cut off at the box's edges.
          const char* file = def.image == Image::Banner  ? ":/assets/banner.jpg"
                             : def.image == Image::Badge ? ":/assets/badge.bmp"
                                                         : nullptr;
          if (file != nullptr) label->setPixmap(QPixmap(QString::fromLatin1(file)));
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
        widget = label;
        break;
      }
      case Kind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setFont(FontOf(def.listBox.font));
        QPalette palette = list->palette();
        const Rgb text = def.listBox.text, back = def.listBox.background;
        palette.setColor(QPalette::Text, QColor(text.r, text.g, text.b));
        palette.setColor(QPalette::Base, QColor(back.r, back.g, back.b));
        list->setPalette(palette);
        list->setSelectionMode(def.listBox.singleSelection ? QAbstractItemView::SingleSelection
                                                           : QAbstractItemView::ExtendedSelection);
        list->setUniformItemSizes(true);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (def.events.Has(Event::DoubleClick)) {
          QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                           [forward](QListWidgetItem*) { forward(Event::DoubleClick); });
        }
        impl_->list = list;
        widget = list;
        break;
      }
      case Kind::Slider: {
        auto* slider = new QSlider(Qt::Horizontal, parent);
        slider->setRange(def.slider.min, def.slider.max);
        slider->setValue(def.slider.position);
        slider->setPageStep(def.slider.pageStep);
        slider->setSingleStep(def.slider.lineStep);
        // Every real change of the value, whether by mouse, keyboard or wheel, and only those.
        if (def.events.Has(Event::PositionChanged)) {
          QObject::connect(slider, &QSlider::valueChanged, slider,
                           [forward](int) { forward(Event::PositionChanged); });
        }
        impl_->slider = slider;
        widget = slider;
        break;
      }
    }
    if (widget == nullptr) continue;
    widget->setObjectName(Ui(name));
    widget->setGeometry(def.left, def.top, def.width, def.height);
    widget->setFocusPolicy(def.tabStop ? Qt::StrongFocus : Qt::NoFocus);
    if (def.cursor == Cursor::Hand) widget->setCursor(Qt::PointingHandCursor);
    widget->setVisible(def.visible);
    impl_->controls[name] = widget;
  }

  QIcon icon(QStringLiteral(":/assets/icon.ico"));
  if (icon.isNull()) icon = QIcon(QStringLiteral(":/assets/icon.png"));
  setWindowIcon(icon);

  if (const ControlDef* self = FindControl(names::kMainWindow)) move(self->left, self->top);
  FitOuterSize();
}

BoardWindow::~BoardWindow() = default;

QWidget* BoardWindow::Control(std::string_view name) const {
  const auto it = impl_->controls.find(name);
  return it != impl_->controls.end() ? it->second : nullptr;
}

QTabBar* BoardWindow::TabBar() const {
  return impl_->tabs != nullptr ? impl_->tabs->Bar() : nullptr;
}

QWidget* BoardWindow::Page(int page) const {
  return impl_->tabs != nullptr ? impl_->tabs->PageWidget(page) : nullptr;
}

bool BoardWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The frame's size becomes known at one of these, depending on the window system.
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::WindowActivate:
      FitOuterSize();
      break;
    default:
      break;
  }
  return handled;
}

// The window asks for an outer size of 532 x 556. Once the window system has said how
// thick its frame is, the client area takes what is left, but never less than every control
// needs; without a frame the client area is the whole 532 x 556.
void BoardWindow::FitOuterSize() {
  const QSize frame = frameGeometry().size() - geometry().size();
  const QSize want = (kOuterSize - frame).expandedTo(kMinClientSize);
  if (size() != want || minimumSize() != want || maximumSize() != want) setFixedSize(want);
}

}  // namespace sb::qt
