// The Qt layer's services: the file dialog's name filters, the names it cannot show, and the
// shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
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

  // Qt lists only names that are UTF-8, so its dialog never shows a folder or a sound file
  // named in other bytes: those are found, and given as the GBK text they most likely are.
  void namesTheDialogCannotShow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    const struct {
      QByteArray name;
      bool folder;
      const char16_t* told;  // nullptr: the dialog shows it, or it is no sound file
    } entries[] = {
        // In the order of their bytes, as they are told.
        {"\xB8\xE8.MP3", false, u"歌.MP3"},  // a sound file named in GBK
        {"\xB8\xE8.wav", false, u"歌.wav"},
        {"\xD2\xF4\xC0\xD6", true, u"音乐"},                    // a folder named in GBK
        {"\xB8\xE8.txt", false, nullptr},                       // not a sound file
        {".\xB8\xE8.mp3", false, nullptr},                      // a hidden file
        {QString::fromUtf16(u"音乐").toUtf8(), true, nullptr},  // UTF-8: the dialog shows these
        {QString::fromUtf16(u"歌.mp3").toUtf8(), false, nullptr},
    };
    // Qt does not list some of these names, so the temporary folder cannot remove them.
    const auto remove = qScopeGuard([&] {
      for (const auto& e : entries) {
        const QByteArray path = root + e.name;
        if (e.folder) {
          rmdir(path.constData());
        } else {
          unlink(path.constData());
        }
      }
    });
    QStringList expected;
    for (const auto& e : entries) {
      const QByteArray path = root + e.name;
      if (e.folder) {
        QCOMPARE(mkdir(path.constData(), 0700), 0);
      } else {
        const int fd = open(path.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        close(fd);
      }
      if (e.told != nullptr) expected << QString::fromUtf16(e.told);
    }
    const QStringList patterns{QStringLiteral("*.mp3"), QStringLiteral("*.wav")};
    QCOMPARE(sb::qt::NamesTheDialogCannotShow(dir.path(), patterns), expected);
    // What Qt itself lists: the UTF-8 names only.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    QCOMPARE(sb::qt::NamesTheDialogCannotShow(dir.filePath(QStringLiteral("none")), patterns),
             QStringList());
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
