// The reference for start-up: the smallest Qt 6 Widgets program with a window of the
// program's size at the program's place.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("minimal"));
  window.setFixedSize(532, 556);
  window.move(50, 50);
  window.show();
  return QApplication::exec();
}
