// The Qt layer's services: the file dialog's name filters and the shell.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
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

  // Folder 8 and the folder of music.ini follow the XDG variables; a folder named in GBK
  // bytes (not UTF-8) comes back as the GBK text that names those same bytes.
  void foldersFollowTheXdgVariables() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME"),
                                qgetenv("HOME")};
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    const std::string gbkBytes = "\xD2\xF4\xC0\xD6";  // "音乐" in GBK: not UTF-8
    sb::qt::QtShell shell;

    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/" + gbkBytes + "/"));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/" + gbkBytes));
    const std::string data = shell.SpecialFolder(sb::kSoundRootFolder);
    const std::string config = shell.ProgramDirectory();
    QCOMPARE(sb::GbkToFileName(data), root + "/" + gbkBytes + "/vornel-soundboard/");
    QCOMPARE(sb::GbkToFileName(config), root + "/" + gbkBytes + "/vornel-soundboard");

    // Relative XDG variables are not base folders: the defaults under HOME hold.
    qputenv("XDG_DATA_HOME", "relative/data");
    qputenv("XDG_CONFIG_HOME", "");
    qputenv("HOME", QByteArray::fromStdString(root));
    QCOMPARE(shell.SpecialFolder(sb::kSoundRootFolder), root + "/.local/share/vornel-soundboard/");
    QCOMPARE(shell.ProgramDirectory(), root + "/.config/vornel-soundboard");
    for (int other : {0, 5, 7, 9, 26, -1}) QCOMPARE(shell.SpecialFolder(other), std::string());
    QCOMPARE(shell.PathSeparator(), std::string_view("/"));

    qputenv("XDG_DATA_HOME", saved[0]);
    qputenv("XDG_CONFIG_HOME", saved[1]);
    qputenv("HOME", saved[2]);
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
