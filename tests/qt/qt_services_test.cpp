// The Qt layer's services: the file dialog's name filters and the shell.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "base/encoding.h"
#include "board/catalogue.h"
#include "links/links.h"
#include "platform/qt/qt_file_dialog.h"
#include "platform/qt/qt_shell.h"

class QtServicesTest : public QObject {
  Q_OBJECT

 public slots:
  // Stands in for the desktop's handlers of the schemes under test.
  void openUrl(const QUrl& url) { opened_ << url.toString(QUrl::FullyEncoded); }

 private:
  QStringList opened_;

 private slots:
  void nameFilters_data() {
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the custom list's filter")
        << QByteArray("MP3/WAV||*.mp3;*.wav") << QStringList{"MP3/WAV (*.mp3 *.wav)"};
    QTest::newRow("two types") << QByteArray("Sounds|*.mp3;*.wav|All|*.*")
                               << QStringList{"Sounds (*.mp3 *.wav)", "All (*.*)"};
    QTest::newRow("GBK description") << QByteArray::fromStdString(sb::Utf8ToGbk("音乐|*.mp3"))
                                     << QStringList{QStringLiteral("音乐 (*.mp3)")};
  }
  void nameFilters() {
    QFETCH(QByteArray, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(sb::qt::NameFilters(filter.toStdString()), expected);
  }

  void soundRootFollowsXdgDataHome() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray savedData = qgetenv("XDG_DATA_HOME"), savedHome = qgetenv("HOME");
    sb::qt::QtShell shell;

    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/数据/")));
    QCOMPARE(
        shell.SpecialFolder(sb::kSoundRootFolder),
        sb::Utf8ToGbk((dir.path() + QStringLiteral("/数据/vornel-soundboard/")).toStdString()));
    // A relative XDG_DATA_HOME is not a base directory: the default under HOME holds.
    qputenv("XDG_DATA_HOME", "relative/data");
    qputenv("HOME", QFile::encodeName(dir.path()));
    QCOMPARE(shell.SpecialFolder(sb::kSoundRootFolder),
             (dir.path() + QStringLiteral("/.local/share/vornel-soundboard/")).toStdString());
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(shell.SpecialFolder(sb::kSoundRootFolder),
             (dir.path() + QStringLiteral("/.local/share/vornel-soundboard/")).toStdString());
    for (int other : {0, 5, 7, 9, 26, -1}) QCOMPARE(shell.SpecialFolder(other), std::string());

    qputenv("XDG_DATA_HOME", savedData);
    qputenv("HOME", savedHome);
  }

  void programDirectoryAndSeparator() {
    sb::qt::QtShell shell;
    const std::string dir = shell.ProgramDirectory();
    QVERIFY(!dir.empty());
    QVERIFY(dir.back() != '/');
    QVERIFY(QFileInfo(QString::fromStdString(dir) + u'/' +
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                .isExecutable());
    QCOMPARE(shell.PathSeparator(), std::string_view("/"));
  }

  // The addresses reach the desktop's handler exactly as they are written.
  void openAddressHandsTheAddressToTheDesktop() {
    for (const char* scheme : {"https", "vornelchat", "file"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    }
    sb::qt::QtShell shell;
    const std::string_view addresses[] = {sb::links::kShop, sb::links::kMessenger,
                                          sb::links::kDownload1, sb::links::kDownload2};
    QStringList expected;
    for (std::string_view a : addresses) {
      shell.OpenAddress(std::string(a));
      expected << QString::fromLatin1(a.data(), qsizetype(a.size()));
    }
    QCOMPARE(opened_, expected);
    // Not an address: nothing is opened, and nothing is run.
    opened_.clear();
    for (const char* bad : {"", "no scheme here", "https://exa mple.example/", "/etc/passwd"}) {
      shell.OpenAddress(bad);
    }
    QCOMPARE(opened_, QStringList());
    for (const char* scheme : {"https", "vornelchat", "file"}) {
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
  }
};

QTEST_MAIN(QtServicesTest)
#include "qt_services_test.moc"
