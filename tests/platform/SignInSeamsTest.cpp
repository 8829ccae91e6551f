// The seams a browser sign-in stands on: the keyring with its private-file fallback, and
// the loopback listener the browser comes back to.
#include "platform/Log.h"
#include "platform/LoopbackRedirectListener.h"
#include "platform/SecretStore.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

namespace talvor::platform {
namespace {

// The space in this name shows how names are escaped into file names (see the pathFor check
// below).
const QString kName = QStringLiteral("Talvor Authorization");

// Gives only the permission bits, or -1 when stat fails, so a missing file never matches 0600 or
// 0700.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0
               ? static_cast<int>(st.st_mode & 0777)
               : -1;
}

// Counts the fallback warning lines, so the table can require it once per store rather than once
// per call.
int warnings(const test::LogCapture& log) {
    int n = 0;
    for (const QString& line : log.lines()) {
        n += line.contains(QStringLiteral("no keyring answers")) ? 1 : 0;
    }
    return n;
}

TEST(KeyringOrFileSecretStore, FallsBackToAPrivateFileOnlyWhenNoKeyringAnswers) {
    // Each row sets the keyring's answer, or no keyring at all. It then gives the outcome both
    // saves must report and where the secret must end up.
    struct Case {
        const char* name;
        std::optional<SecretStore::Outcome> keyring;  // none: no keyring adapter at all
        SecretStore::Outcome saved;
        bool inFile;
        bool inKeyring;
        int warned;
    };
    using O = SecretStore::Outcome;
    // Only a missing keyring or an Unavailable answer sends the secret to the file, while Failed
    // is passed back as it is.
    const std::vector<Case> cases = {
        {"no keyring adapter", std::nullopt, O::Done, true, false, 1},
        {"keyring not running", O::Unavailable, O::Done, true, false, 1},
        // A keyring that refuses (locked, the user said no) is not bypassed.
        {"keyring refuses", O::Failed, O::Failed, false, false, 0},
        {"keyring works", O::Done, O::Done, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Secrets");
        test::LogCapture log;
        std::unique_ptr<test::FakeSecretStore> keyring;
        // The store takes ownership of the fake on construction, so this pointer is kept to
        // inspect it afterwards; it stays valid while the store lives.
        test::FakeSecretStore* keyringView = nullptr;
        if (c.keyring) {
            keyring = std::make_unique<test::FakeSecretStore>(false);
            keyring->answer = *c.keyring;
            keyringView = keyring.get();
        }
        auto file = std::make_unique<FileSecretStore>(folder);
        // Taken before the file store is moved into the combined store.
        const QString path = file->pathFor(kName);
        KeyringOrFileSecretStore store(std::move(keyring), std::move(file));

        EXPECT_EQ(store.save(kName, "first"), c.saved);
        // The second value holds an embedded NUL and is 12 bytes long. It checks both that secrets
        // are binary-safe and that a save replaces the earlier value.
        EXPECT_EQ(store.save(kName, QByteArray("second\0bytes", 12)), c.saved);
        const SecretStore::Loaded back = store.load(kName);
        if (c.saved == O::Done) {
            ASSERT_TRUE(back.secret.has_value());
            EXPECT_EQ(*back.secret, QByteArray("second\0bytes", 12));
        } else {
            // When saves fail, load reports Failed with no secret instead of finding anything in
            // the file.
            EXPECT_EQ(back.outcome, O::Failed);
            EXPECT_FALSE(back.secret.has_value());
        }
        EXPECT_EQ(QFileInfo::exists(path), c.inFile);
        if (c.inFile) {
            // The fallback file is readable by its owner only, and its folder is accessible by its
            // owner only.
            EXPECT_EQ(modeOf(path), 0600);
            EXPECT_EQ(modeOf(folder), 0700);
        }
        if (keyringView) {
            EXPECT_EQ(keyringView->items.contains(kName), c.inKeyring);
        }
        // Holds after two saves and a load, so the warning is given once per store.
        EXPECT_EQ(warnings(log), c.warned);

        // Wherever saving worked, removal must not fail; for the refusing keyring, it must not
        // report Done. In every row the file is gone afterwards.
        EXPECT_NE(store.remove(kName), c.saved == O::Done ? O::Failed : O::Done);
        EXPECT_FALSE(QFileInfo::exists(path));
        if (c.saved == O::Done) {
            EXPECT_FALSE(store.load(kName).secret.has_value());
        }
    }
}

TEST(KeyringOrFileSecretStore, FindsWhatWasKeptWhileNoKeyringRanAndMovesIt) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Secrets");
    // Writes the secret as a run without a keyring would, straight into the fallback file.
    FileSecretStore earlier(folder);
    ASSERT_EQ(earlier.save(kName, "kept without keyring"), SecretStore::Outcome::Done);

    auto keyring = std::make_unique<test::FakeSecretStore>(false);
    test::FakeSecretStore* view = keyring.get();
    KeyringOrFileSecretStore store(std::move(keyring), std::make_unique<FileSecretStore>(folder));
    // The keyring holds nothing yet, so load must fall through to the file.
    const auto found = store.load(kName);
    ASSERT_TRUE(found.secret.has_value());
    EXPECT_EQ(*found.secret, QByteArray("kept without keyring"));

    // Saved again with a keyring: the file copy goes.
    ASSERT_EQ(store.save(kName, *found.secret), SecretStore::Outcome::Done);
    EXPECT_EQ(view->items.value(kName), QByteArray("kept without keyring"));
    // The same path is computed by the separate store instance, which shows both use one file name
    // for one secret name.
    EXPECT_FALSE(QFileInfo::exists(earlier.pathFor(kName)));
}

TEST(FileSecretStore, TightensAFileThatOthersCouldRead) {
    QTemporaryDir dir;
    FileSecretStore store(dir.path());
    const QString path = store.pathFor(kName);
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Talvor%0020Authorization"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ::chmod(QFile::encodeName(path).constData(), 0644);
    ASSERT_EQ(store.save(kName, "new"), SecretStore::Outcome::Done);
    EXPECT_EQ(modeOf(path), 0600);
    // Names cannot climb out of the folder.
    EXPECT_TRUE(QFileInfo(store.pathFor(QStringLiteral("../x"))).absolutePath() ==
                QFileInfo(dir.path()).absoluteFilePath());
}

// One raw HTTP exchange with the listener, the request sent in `pieces` a moment apart; the
// whole answer.
QByteArray exchange(quint16 port, const QList<QByteArray>& pieces) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // This fixed text stands for a failed connect, which the listener test compares against once
    // the listener has stopped.
    if (!socket.waitForConnected(2000)) {
        return "no connection";
    }
    for (const QByteArray& piece : pieces) {
        // Compared by address so that only the first piece goes out without the 30 ms pause, which
        // makes the listener see the request arrive in parts.
        if (&piece != &pieces.front()) {
            QTest::qWait(30);
        }
        socket.write(piece);
        socket.waitForBytesWritten(1000);
    }
    // Reads until the listener closes the connection, or gives up after 3 seconds. The final
    // readAll picks up bytes that arrived along with the close.
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        3000);
    return answer + socket.readAll();
}

QByteArray exchange(quint16 port, const QByteArray& request) {
    return exchange(port, QList<QByteArray>{request});
}

TEST(LoopbackRedirectListener, HandsTheFirstReturnOverOnceAndAnswersTheBrowser) {
    LoopbackRedirectListener listener;
    int calls = 0;
    QString code;
    QString error;
    ASSERT_TRUE(listener.start(
        [&](const QUrlQuery& query, LoopbackRedirectListener::Answer answer) {
            ++calls;
            code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
            listener.stop();  // as a sign-in does once it has its code
            answer.send({QStringLiteral("Signed <in>"), QStringLiteral("Close me")});
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(listener.redirectUri().host(), QStringLiteral("127.0.0.1"));
    const quint16 port = listener.port();

    struct Case {
        const char* name;
        QList<QByteArray> request;
        const char* statusLine;
    };
    // Each on a fresh listener state: wrong path and method, a head beyond its cap (its line
    // never ends), then the return.
    const std::vector<Case> before = {
        {"another path", {"GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"}, "HTTP/1.1 404"},
        {"another path, its line in pieces",
         {"GET /fav", "icon.ico HTT", "P/1.1\r\nHost: x\r\n\r\n"},
         "HTTP/1.1 404"},
        {"another method", {"POST /?code=x HTTP/1.1\r\nHost: x\r\n\r\n"}, "HTTP/1.1 405"},
        {"a head too large",
         {"GET /?code=" + QByteArray(12 << 10, 'x'), QByteArray(8 << 10, 'x')},
         "HTTP/1.1 431"},
    };
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        const QByteArray answer = exchange(port, c.request);
        EXPECT_TRUE(answer.startsWith(c.statusLine)) << answer.left(200).constData();
    }
    // None of the refused requests reached the handler.
    EXPECT_EQ(calls, 0);

    const QByteArray page =
        exchange(port, {"GET /?code=4%2F0A", "b%2Fc&state=s HTTP/1.1\r\nHost: x\r\n\r\n"});
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.constData();
    EXPECT_TRUE(page.contains("Signed &lt;in&gt;")) << page.constData();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, QStringLiteral("4/0Ab/c"));
    EXPECT_FALSE(listener.isListening());
    // Fails to connect because the handler stopped the listener, and the handler is not called
    // again.
    EXPECT_EQ(exchange(port, "GET /?code=again HTTP/1.1\r\n\r\n"), QByteArray("no connection"));
    EXPECT_EQ(calls, 1);
}

// The browser waits while the sign-in exchanges its code, and is answered with how it ended;
// an answer dropped unsent (the sign-in cancelled) still lets the browser go.
TEST(LoopbackRedirectListener, TheBrowserWaitsForTheAnswer) {
    struct Case {
        const char* name;
        bool sent;
        const char* page;
    };
    // In both rows the handler keeps the Answer rather than sending it, so the browser's
    // connection stays open until that Answer is sent or destroyed.
    for (const Case& c : {Case{"answered later", true, "Not signed in"},
                          Case{"dropped unanswered", false, "Sign-in ended"}}) {
        SCOPED_TRACE(c.name);
        LoopbackRedirectListener listener;
        std::optional<LoopbackRedirectListener::Answer> held;
        QString error;
        ASSERT_TRUE(listener.start(
            [&](const QUrlQuery&, LoopbackRedirectListener::Answer answer) {
                listener.stop();
                held = std::move(answer);
            },
            &error))
            << error.toStdString();
        QTcpSocket browser;
        browser.connectToHost(QHostAddress::LocalHost, listener.port());
        ASSERT_TRUE(browser.waitForConnected(2000));
        browser.write("GET /?code=c&state=s HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.has_value(); }, 10000));
        QTest::qWait(50);
        // After 50 ms nothing has arrived and the socket is still open, so the page waits on the
        // held Answer.
        EXPECT_EQ(browser.bytesAvailable(), 0) << "answered before the outcome";
        EXPECT_EQ(browser.state(), QAbstractSocket::ConnectedState);
        if (c.sent) {
            held->send({QStringLiteral("Not signed in"), QStringLiteral("Google said no")});
            // Sending once leaves the Answer no longer pending.
            EXPECT_FALSE(held->isPending());
        }
        // Destroys the Answer in both rows. Where it was never sent, this alone produces the
        // "Sign-in ended" page and lets the browser's connection close.
        held.reset();
        QByteArray page;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page += browser.readAll();
                return browser.state() == QAbstractSocket::UnconnectedState;
            },
            3000));
        page += browser.readAll();
        EXPECT_TRUE(page.startsWith("HTTP/1.1 200")) << page.constData();
        EXPECT_TRUE(page.contains(c.page)) << page.constData();
    }
}

}  // namespace
}  // namespace talvor::platform
