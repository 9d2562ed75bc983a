// The real program, started as a user starts it: its switches reach the
// program and nothing of them reaches Qt, the password is used and then no
// longer readable in the process's argument vector.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <string>

#include "support/FakePop3Server.h"
#include "support/qt/QtTestMain.h"

namespace {

std::string Mail() {
    return "Message-ID: <p@test>\r\nFrom: a@example.jp\r\nSubject: s\r\n\r\nbody\r\n";
}

// Matches a whole line, so callers must include the "\r\n". It asks the server anew on each call
// and can be used for polling.
bool Received(const FakePop3Server& server, const std::string& line) {
    const FakePop3Server::Lines lines = server.Received();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

class MainProcessTest : public QObject {
    Q_OBJECT

private slots:
    // Qt takes options of these forms out of the argument list for itself, so each one would be
    // lost as a password if Qt saw it.
    void passwordsThatLookLikeQtOptionsAreOurs_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("-reverse") << "-reverse";
        QTest::newRow("-platform (Qt would take the next argument too)") << "-platform";
        QTest::newRow("-style=windows") << "-style=windows";
        QTest::newRow("-qwindowtitle") << "-qwindowtitle";
    }

    void passwordsThatLookLikeQtOptionsAreOurs() {
        QFETCH(QString, password);
        FakePop3Server server;
        server.UseMailbox({Mail()}, "alice", password.toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the program run without a display. It goes through the environment so that the
        // command line holds nothing but the program's own switches.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        // The password is followed by "/U": if Qt took "-platform" together with its next
        // argument, the user switch would vanish too.
        program.start(QStringLiteral(SPOOLIX_APP_PATH),
                      {"/H", QString::fromStdString(server.Address()), "/P", password, "/U",
                       "alice"});
        QVERIFY(program.waitForStarted(10000));

        // The listing logs in with the password and ends with QUIT.
        QElapsedTimer clock;
        // qWait() keeps events running between polls. After 20 seconds the loop gives up and the
        // checks below fail.
        clock.start();
        while (!Received(server, "QUIT\r\n") && clock.elapsed() < 20000) QTest::qWait(20);
        QVERIFY2(Received(server, "PASS " + password.toStdString() + "\r\n"),
                 "the password reached the server");
        QVERIFY(Received(server, "QUIT\r\n"));
        QVERIFY2(Received(server, "TOP 1 10\r\n"), "the mailbox was listed");

        // Read while the program is still running, since its /proc entry goes away with it.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray arguments = cmdline.readAll();
        QVERIFY2(!arguments.contains(password.toUtf8()), arguments.constData());
        // Shows that the list was really read: an empty one would pass the check above.
        QVERIFY(arguments.contains("alice"));

        // A polite request first, then force if the program has not ended after 10 seconds.
        program.terminate();
        if (!program.waitForFinished(10000)) program.kill();
    }
};

#include "MainProcessTest.moc"
SPOOLIX_QTEST(MainProcessTest);
