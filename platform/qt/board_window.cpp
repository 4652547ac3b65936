#include "platform/qt/board_window.h"

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/dispatcher.h"
#include "app/window_definition.h"
#include "base/encoding.h"
#include "base/guarded.h"
#include "base/shell.h"
#include "customlist/list_box.h"
#include "platform/qt/picture_pixels.h"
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
  // `beforeShow` is called with a page's number (1 to 6) each time that page is about to show.
  TabArea(QWidget* parent, const ControlDef& def, std::function<void(int page)> beforeShow)
      : QWidget(parent), bar_(new QTabBar(this)), beforeShow_(std::move(beforeShow)) {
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
  }

  void ShowCurrent() { Show(bar_->currentIndex()); }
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
    if (index >= 0) beforeShow_(index + 1);
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(int(i) == index);
  }

  QTabBar* bar_;
  std::function<void(int page)> beforeShow_;
  std::vector<QWidget*> pages_;
};

class WindowOps : public MainWindowOps {
 public:
  // `afterTask` runs after every posted task, on the window's thread.
  WindowOps(QWidget* window, std::function<void()> afterTask)
      : window_(window), afterTask_(std::move(afterTask)) {}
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
  void ShowMessage(const std::string& text) override {
    QMessageBox::warning(window_, window_->windowTitle(), Ui(text));
  }
  // Queued to the window's thread; dropped with the window.
  void PostToWindow(std::function<void()> task) override {
    QMetaObject::invokeMethod(
        window_,
        [task = std::move(task), after = afterTask_] {
          Guarded([&] { task(); });
          Guarded([&] { after(); });
        },
        Qt::QueuedConnection);
  }

 private:
  QWidget* window_;
  std::function<void()> afterTask_;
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
  // `list` gives the list widget, making it first if its page has not been made yet.
  explicit ListPort(std::function<QListWidget*()> list) : list_(std::move(list)) {}
  void RemoveAll() override {
    QListWidget* list = list_();
    if (list == nullptr) return;
    BeginChange(list);
    list->clear();
  }
  void Append(const std::string& item) override {
    QListWidget* list = list_();
    if (list == nullptr) return;
    BeginChange(list);
    list->addItem(Ui(item));
  }
  int CurrentSelection() override {
    QListWidget* list = list_();
    if (list == nullptr) return -1;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
  }
  std::string ItemText(int index) override {
    QListWidget* list = list_();
    const QListWidgetItem* item = list != nullptr && index >= 0 ? list->item(index) : nullptr;
    return item != nullptr ? Gbk(item->text()) : std::string();
  }
  void EndChanges() {
    if (changing_ == nullptr) return;
    QListWidget* list = std::exchange(changing_, nullptr);
    // Lay the items out (and show the scroll bar) now, so the one redraw is the last.
    list->doItemsLayout();
    list->setUpdatesEnabled(true);
  }

 private:
  void BeginChange(QListWidget* list) {
    if (changing_ != nullptr) return;
    changing_ = list;
    list->setUpdatesEnabled(false);
  }

  std::function<QListWidget*()> list_;
  QListWidget* changing_ = nullptr;  // the list whose updates are off until EndChanges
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

// The window's pictures, kept in the program as plain pixels.
QPixmap PictureOf(Image image) {
  const char* file = image == Image::Banner  ? ":/pictures/banner.pixels"
                     : image == Image::Badge ? ":/pictures/badge.pixels"
                                             : nullptr;
  const QList<QImage> read =
      file != nullptr ? ReadPixels(QString::fromLatin1(file)) : QList<QImage>();
  return read.isEmpty() ? QPixmap() : QPixmap::fromImage(read.front());
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const QImage& size : ReadPixels(QStringLiteral(":/pictures/icon.pixels"))) {
    icon.addPixmap(QPixmap::fromImage(size));
  }
  return icon;
}

struct BoardWindow::Impl {
  Impl(BoardWindow* window, WindowServices services)
      : window(window),
        qtDialog(window),
        windowOps(window, [this] { listPort.EndChanges(); }),
        sliderPort(slider),
        listPort([this] { return List(); }),
        dispatcher(Ports{services.player, services.shell, windowOps, sliderPort, listPort,
                         services.dialog != nullptr ? *services.dialog : qtDialog,
                         services.files}) {}

  // Every control event enters the core here.
  void Forward(std::string_view control, Event event) {
    Guarded([&] { dispatcher.Dispatch(control, event); });
    Guarded([&] { listPort.EndChanges(); });
  }

  // Makes the controls of the client area (kClientArea) or of one page (1 to 6), once. Each
  // page keeps its controls in the definition's order, so the Tab key's order is the same
  // whenever the page is made.
  void MakeControls(int container) {
    if (container < 0 || container >= int(made.size()) || made[size_t(container)]) return;
    if (container != kClientArea && (tabs == nullptr || tabs->PageWidget(container) == nullptr)) {
      return;
    }
    made[size_t(container)] = true;
    for (const ControlDef& def : WindowDefinition()) {
      if (def.container == container) MakeControl(def);
    }
  }
  void MakeAll() {
    for (int container = 0; container < int(made.size()); ++container) MakeControls(container);
  }
  // Makes the next page not yet made, then again on the next turn of the event loop until
  // every page is made: a click waiting meanwhile waits for one page at most.
  void MakeNextPage() {
    const auto next = std::find(made.begin(), made.end(), false);
    if (next == made.end()) return;
    MakeControls(int(next - made.begin()));
    QTimer::singleShot(0, window, [this] { MakeNextPage(); });
  }
  QListWidget* List() {
    if (list == nullptr) MakeAll();
    return list;
  }

  void MakeControl(const ControlDef& def);

  BoardWindow* window;
  QSlider* slider = nullptr;
  QListWidget* list = nullptr;
  TabArea* tabs = nullptr;
  std::map<std::string_view, QWidget*> controls;
  std::array<bool, 7> made{};  // the client area's controls (0) and each page's (1 to 6)
  bool painted = false;        // the first paint has been handed to the window system
  std::vector<std::function<void()>> afterFirstPaint;
  QtFileDialog qtDialog;
  WindowOps windowOps;
  SliderPort sliderPort;
  ListPort listPort;
  Dispatcher dispatcher;
};

void BoardWindow::Impl::MakeControl(const ControlDef& def) {
  const std::string_view name = def.name;
  auto forward = [this, name](Event e) { Forward(name, e); };
  QWidget* parent = window;
  if (def.container != kClientArea) {
    parent = tabs != nullptr ? tabs->PageWidget(def.container) : nullptr;
    if (parent == nullptr) return;  // a page that the definition does not have
  }

  QWidget* widget = nullptr;
  switch (def.kind) {
    case Kind::Window:
    case Kind::TabControl:
    case Kind::MediaPlayer:
    case Kind::FileDialog:
      return;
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
        mouse = [this](std::string_view control, Event e) { Forward(control, e); };
      }
      auto* label = new EventLabel(parent, name, std::move(mouse));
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
      widget = label;
      break;
    }
    case Kind::ListBox: {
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
        QObject::connect(box, &QListWidget::itemDoubleClicked, box,
                         [forward](QListWidgetItem*) { forward(Event::DoubleClick); });
      }
      list = box;
      widget = box;
      break;
    }
    case Kind::Slider: {
      auto* bar = new QSlider(Qt::Horizontal, parent);
      bar->setRange(def.slider.min, def.slider.max);
      bar->setValue(def.slider.position);
      bar->setPageStep(def.slider.pageStep);
      bar->setSingleStep(def.slider.lineStep);
      // Every real change of the value, whether by mouse, keyboard or wheel, and only those.
      if (def.events.Has(Event::PositionChanged)) {
        QObject::connect(bar, &QSlider::valueChanged, bar,
                         [forward](int) { forward(Event::PositionChanged); });
      }
      slider = bar;
      widget = bar;
      break;
    }
  }
  widget->setObjectName(Ui(name));
  widget->setGeometry(def.left, def.top, def.width, def.height);
  widget->setFocusPolicy(def.tabStop ? Qt::StrongFocus : Qt::NoFocus);
  if (def.cursor == Cursor::Hand) widget->setCursor(Qt::PointingHandCursor);
  widget->setVisible(def.visible);  // with its page, or at once on a page already shown
  controls[name] = widget;
}

// What the first paint shows is made here: the window's own controls and the page shown
// first. The other pages are made once the window has been painted (or when one is shown, or
// when a control of theirs is asked for).
BoardWindow::BoardWindow(WindowServices services, Appear appear)
    : QWidget(nullptr), impl_(std::make_unique<Impl>(this, services)) {
  setFont(ProgramFont());
  if (const ControlDef* self = FindControl(names::kMainWindow)) {
    setWindowTitle(Ui(self->text));
    move(self->left, self->top);
    impl_->controls[self->name] = this;
  }
  FitOuterSize();
  if (appear == Appear::AtOnce) {
    show();
    // Sends the window to the window system now; it is painted once its controls are made.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

  const auto defs = WindowDefinition();
  const auto tab = std::find_if(defs.begin(), defs.end(),
                                [](const ControlDef& def) { return def.kind == Kind::TabControl; });
  if (tab != defs.end()) {
    impl_->tabs = new TabArea(this, *tab, [this](int page) { impl_->MakeControls(page); });
    impl_->tabs->setGeometry(tab->left, tab->top, tab->width, tab->height);
    impl_->tabs->setObjectName(Ui(tab->name));
    impl_->tabs->show();
    impl_->controls[tab->name] = impl_->tabs;
  }
  impl_->MakeControls(kClientArea);
  if (impl_->tabs != nullptr) impl_->tabs->ShowCurrent();
  setWindowIcon(ProgramIcon());
}

BoardWindow::~BoardWindow() = default;

QWidget* BoardWindow::Control(std::string_view name) const {
  impl_->MakeAll();
  const auto it = impl_->controls.find(name);
  return it != impl_->controls.end() ? it->second : nullptr;
}

void BoardWindow::AfterFirstPaint(std::function<void()> work) {
  if (impl_->painted) {
    QTimer::singleShot(0, this, [work = std::move(work)] { Guarded(work); });
  } else {
    impl_->afterFirstPaint.push_back(std::move(work));
  }
}

QTabBar* BoardWindow::TabBar() const {
  return impl_->tabs != nullptr ? impl_->tabs->Bar() : nullptr;
}

QWidget* BoardWindow::Page(int page) const {
  impl_->MakeControls(page);
  return impl_->tabs != nullptr ? impl_->tabs->PageWidget(page) : nullptr;
}

bool BoardWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The frame's size becomes known at one of these, depending on the window system.
  switch (event->type()) {
    case QEvent::Paint:
      if (!impl_->painted) {
        impl_->painted = true;
        // After the paint has been handed to the window system.
        QTimer::singleShot(0, this, [this] {
          for (auto& work : std::exchange(impl_->afterFirstPaint, {})) Guarded(work);
          impl_->MakeNextPage();
        });
      }
      break;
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
