// Requests through the web module against a server of the test's own on the loopback: what
// each kind of answer or failure gives, and that a request abandoned, or a client ended, is
// never answered.
#include "platform/WebClient.h"
#include "support/RefusingPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace talvor::platform;
using namespace std::chrono_literals;

namespace {

// Hands each request, once its head and announced body have come, to `serve`.
class LoopbackServer {
  public:
    using Serve = std::function<void(QTcpSocket* socket, const QByteArray& request)>;

    // The server listens on port 0, so the system picks a free loopback port; url() reads it back
    // through serverPort(), which lets several tests and cases run without clashing.
    explicit LoopbackServer(Serve serve) : serve_(std::move(serve)) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        // One newConnection signal may cover more than one waiting socket, so the loop drains
        // every pending connection. The lambda's context is server_, so the connection ends when
        // the server does.
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Each socket gets its own buffer, held by shared_ptr because the readyRead lambda
                // outlives this loop iteration and owns the only lasting copy.
                auto request = std::make_shared<QByteArray>();
                // A request may arrive in several pieces, so bytes are gathered until the head's
                // blank line and the announced body are both present; only then is the request
                // served.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    *request += socket->readAll();
                    const qsizetype head = request->indexOf("\r\n\r\n");
                    // For example, with the blank line found at index 40 and Content-Length 21,
                    // serving waits until the buffer holds 40 + 4 + 21 = 65 bytes.
                    if (head < 0 || request->size() < head + 4 + announcedLength(*request)) {
                        return;
                    }
                    // Dropping the readyRead connection means serve_ runs once per connection,
                    // even if more bytes follow.
                    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                    // The raw request is kept so a test can check what the client put on the wire,
                    // body included.
                    requests.push_back(*request);
                    serve_(socket, *request);
                });
            }
        });
    }

    QUrl url(const char* path = "/") const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                        .arg(server_.serverPort())
                        .arg(QLatin1String(path)));
    }

    // Filled in arrival order, one whole request per served connection.
    std::vector<QByteArray> requests;

  private:
    // The search runs on a lowercased copy, so any spelling of the header's case matches. Leading
    // with "\r\n" means only the start of a header line can match, never the request line. The 17
    // is the length of "\r\ncontent-length:". With no such header (a bare GET), the result is 0,
    // and an unparsable number also gives 0.
    static qsizetype announcedLength(const QByteArray& request) {
        const qsizetype at = request.toLower().indexOf("\r\ncontent-length:");
        if (at < 0) {
            return 0;
        }
        // The search starts at at + 2 so that it skips the line break that opens the match and
        // finds the one that ends the header.
        const qsizetype end = request.indexOf("\r\n", at + 2);
        return request.mid(at + 17, end - at - 17).trimmed().toLongLong();
    }

    QTcpServer server_;
    Serve serve_;
};

// Qt's disconnectFromHost closes only after the pending data has been written, so the whole text
// goes out. The close also ends bodies that carry no Content-Length.
void reply(QTcpSocket* socket, const QByteArray& text) {
    socket->write(text);
    socket->disconnectFromHost();
}

// This runs the event loop until the callback fills the answer or 20 seconds pass; on a timeout it
// returns nullopt, which callers ASSERT against. The withinSend flag makes a callback that runs
// inside send() itself fail the test.
std::optional<WebReply> await(WebClient& client, const WebRequest& request) {
    std::optional<WebReply> answer;
    bool withinSend = true;
    client.send(request, [&answer, &withinSend](const WebReply& reply) {
        EXPECT_FALSE(withinSend) << "answered within send";
        answer = reply;
    });
    withinSend = false;
    QElapsedTimer waited;
    waited.start();
    while (!answer && waited.elapsed() < 20000) {
        // The 50 ms bound lets the loop re-check the answer and the deadline even when no events
        // come.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return answer;
}

// A whole answer with `body`, said to be in `coding`.
QByteArray encodedAnswer(const QByteArray& body, const QByteArray& coding = "deflate",
                         const QByteArray& statusLine = "HTTP/1.1 200 OK") {
    // Every answer built here carries X-Thing and Retry-After: 7, which is why the cases that use
    // it expect "7" back. Content-Length counts the encoded bytes, not the inflated ones.
    return statusLine + "\r\nX-Thing: one\r\nRetry-After: 7\r\nContent-Encoding: " + coding +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// `text` in zlib's wrapping: a header of two bytes, the deflated text, a checksum of four.
QByteArray deflated(const QByteArray& text) {
    return qCompress(text, 9).mid(4);  // Qt puts the length first
}

// Cutting zlib's two-byte header and four-byte checksum leaves the raw deflate stream, which is
// what some servers send as "deflate".
QByteArray bareDeflated(const QByteArray& text) {
    return deflated(text).mid(2).chopped(4);
}

// This writes the least significant byte first, as gzip's trailer fields need; 0x01020304 becomes
// 04 03 02 01.
QByteArray littleEndian(quint32 value) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return out;
}

// One gzip member holding `text`.
QByteArray gzipped(const QByteArray& text) {
    // The member is the fixed ten-byte header, the raw deflate data, the CRC-32 of the text, and
    // the text's length, each of the last two in four little-endian bytes.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size());
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10) + bareDeflated(text) +
           littleEndian(crc) + littleEndian(static_cast<quint32>(text.size()));
}

// Serves `answer` with a pause after its head and the first byte of its body.
std::function<void(QTcpSocket*)> pausingAfterFirstByte(const QByteArray& answer) {
    // The + 5 covers the four bytes of the blank line plus one body byte. The flush sends that
    // part before the 150 ms pause, so the client sees the first byte alone. The timer's context
    // is the socket, so it is dropped if the socket goes first.
    return [answer](QTcpSocket* s) {
        const qsizetype firstByte = answer.indexOf("\r\n\r\n") + 5;
        s->write(answer.left(firstByte));
        s->flush();
        QTimer::singleShot(150, s, [s, answer, firstByte] { reply(s, answer.mid(firstByte)); });
    };
}

// A server that sends a byte every so often, for ever.
void trickle(QTcpSocket* socket) {
    // With no Content-Length and no close, the body never ends. A byte every 40 ms keeps the
    // connection from ever falling idle, so only the request's overall deadline can end it.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    // Parented to the socket, the timer stops when the socket is destroyed.
    auto* drip = new QTimer(socket);
    QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("."); });
    drip->start(40);
}

TEST(platformWebClient, EachAnswerAndFailureIsToldForWhatItIs) {
    using Failure = WebReply::Failure;
    // In a case, error tells whether the reply's error text should be non-empty, and retryAfter
    // stays empty except for answers built by encodedAnswer.
    const struct Case {
        const char* name;
        std::function<void(QTcpSocket*)> serve;
        std::function<void(WebRequest&)> ask;
        Failure failure;
        int status;
        QByteArray body;
        bool error;
        QByteArray retryAfter = {};
    } cases[] = {
        {"an answer",
         [](QTcpSocket* s) {
             reply(s, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Thing: one\r\n\r\nhello");
         },
         [](WebRequest&) {}, Failure::None, 200, "hello", false},
        {"an error status keeps its body, and says it",
         [](QTcpSocket* s) { reply(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"); },
         [](WebRequest&) {}, Failure::None, 404, "gone", true},
        {"a 400, which Qt calls an invalid operation, is an answer too",
         [](QTcpSocket* s) {
             // The 25 is the exact length of the JSON body, counting both braces and all the
             // quotes.
             reply(s,
                   "HTTP/1.1 400 Bad Request\r\nContent-Length: 25\r\n\r\n"
                   R"({"error":"invalid_grant"})");
         },
         [](WebRequest&) {}, Failure::None, 400, R"({"error":"invalid_grant"})", true},
        {"a body announced larger than the cap",
         [](QTcpSocket* s) {
             // The announced 100 bytes exceed a cap of 10, so the expected reply has TooLarge, an
             // empty body, and the status 200 still kept.
             reply(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'x'));
         },
         [](WebRequest& r) { r.maxBytes = 10; }, Failure::TooLarge, 200, "", true},
        {"a body that grows past the cap unannounced",
         [](QTcpSocket* s) {
             // Connection: close with no length means the body ends only at a close, which never
             // comes. Past 1000 bytes of the 200 KiB, the client must stop on its own.
             s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
             s->write(QByteArray(200 * 1024, 'x'));
         },
         [](WebRequest& r) { r.maxBytes = 1000; }, Failure::TooLarge, 200, "", true},
        {"a compressed body, inflated",
         [](QTcpSocket* s) { reply(s, encodedAnswer(deflated(R"({"items":[]})"))); },
         [](WebRequest&) {}, Failure::None, 200, R"({"items":[]})", false, "7"},
        {"a deflated body without zlib's wrapping, inflated",
         [](QTcpSocket* s) { reply(s, encodedAnswer(bareDeflated("hello"))); }, [](WebRequest&) {},
         Failure::None, 200, "hello", false, "7"},
        // zlib may take in the last bytes before it gives out what they make.
        {"a bare deflated body just past an output step",
         [](QTcpSocket* s) { reply(s, encodedAnswer(bareDeflated(QByteArray(65537, 'x')))); },
         [](WebRequest&) {}, Failure::None, 200, QByteArray(65537, 'x'), false, "7"},
        {"a bare deflated body whose first byte comes alone",
         pausingAfterFirstByte(encodedAnswer(bareDeflated("hello"))), [](WebRequest&) {},
         Failure::None, 200, "hello", false, "7"},
        {"two gzip members, and a newline after them",
         [](QTcpSocket* s) {
             // The two members hold "hello " and "world" and must be inflated one after the other.
             // The trailing newline after them must not turn the answer into a failure.
             reply(s, encodedAnswer(gzipped("hello ") + gzipped("world") + "\n", "gzip"));
         },
         [](WebRequest&) {}, Failure::None, 200, "hello world", false, "7"},
        {"an error status whose body cannot be read keeps its status and headers",
         [](QTcpSocket* s) {
             // An unreadable body under an error status is still an answer, with Failure::None,
             // status 503, and its headers, but with an empty body.
             reply(s, encodedAnswer("some brotli", "br", "HTTP/1.1 503 Service Unavailable"));
         },
         [](WebRequest&) {}, Failure::None, 503, "", true, "7"},
        // Sent whole at once, it is all with the reader before a byte of it is read.
        {"a compressed body that inflates past the cap",
         [](QTcpSocket* s) { reply(s, encodedAnswer(deflated(QByteArray(32 << 20, ' ')))); },
         [](WebRequest& r) { r.maxBytes = 64 << 10; }, Failure::TooLarge, 200, "", true},
        {"a compressed body that does not inflate",
         [](QTcpSocket* s) { reply(s, encodedAnswer("\x78\x9cgarbage!")); }, [](WebRequest&) {},
         Failure::Network, 200, "", true},
        {"a compressed body cut short",
         [](QTcpSocket* s) { reply(s, encodedAnswer(deflated(QByteArray(4000, 'x')).chopped(8))); },
         [](WebRequest&) {}, Failure::Network, 200, "", true},
        {"a coding not asked for",
         [](QTcpSocket* s) { reply(s, encodedAnswer("some brotli", "br")); }, [](WebRequest&) {},
         Failure::Network, 200, "", true},
        {"a server that says nothing", [](QTcpSocket*) {},
         [](WebRequest& r) { r.idleTimeout = 300ms; }, Failure::TimedOut, 0, "", true},
        {"a server that trickles past the deadline", trickle,
         // Long enough for the headers to come first on a loaded machine (a sanitizer build on
         // two busy cores); the drip never ends.
         [](WebRequest& r) { r.deadline = 5s; }, Failure::TimedOut, 200, "", true},
        {"not a web address", [](QTcpSocket*) {},
         [](WebRequest& r) { r.url = QUrl(QStringLiteral("ftp://127.0.0.1/x")); }, Failure::NotWeb,
         0, "", true},
        {"no server at the port", [](QTcpSocket*) {},
         [](WebRequest& r) {
             // Being static, this is built once, however often the lambda runs. A failing ASSERT
             // here returns only from this lambda, and the case then fails on its expectations.
             static const talvor::test::RefusingPort refusing;
             ASSERT_NE(refusing.port(), 0);
             r.url.setPort(refusing.port());
         },
         Failure::Network, 0, "", true},
    };
    // Each case gets a fresh server and client, so no connection or state carries over from the
    // case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The served request's text is not needed here; each case's serve acts on the socket
        // alone.
        LoopbackServer server([&c](QTcpSocket* socket, const QByteArray&) { c.serve(socket); });
        const std::unique_ptr<WebClient> client = makeWebClient();
        WebRequest request;
        request.url = server.url();
        c.ask(request);
        const std::optional<WebReply> answer = await(*client, request);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->failure, c.failure) << answer->error.toStdString();
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
        EXPECT_EQ(!answer->error.isEmpty(), c.error) << answer->error.toStdString();
        EXPECT_EQ(answer->header("Retry-After"), c.retryAfter);
        // Only the plain 200 answers are checked for headers. All of them send X-Thing: one, and
        // the lookup must not depend on the case of the name.
        if (c.failure == Failure::None && c.status == 200) {
            EXPECT_EQ(answer->header("x-thing"), "one");
            EXPECT_EQ(answer->header("X-None"), QByteArray());
            // The body given is not in the coding, nor of the length, the server said.
            EXPECT_EQ(answer->header("Content-Encoding"), QByteArray());
            EXPECT_NE(answer->header("Content-Length"), "0");
        }
    }
}

TEST(platformWebClient, AVerbItsHeadersAndItsBodyReachTheServer) {
    LoopbackServer server([](QTcpSocket* socket, const QByteArray&) {
        // A 204 has no body and no Content-Length, so the reply must end at the blank line and not
        // wait for a close.
        reply(socket, "HTTP/1.1 204 No Content\r\n\r\n");
    });
    const std::unique_ptr<WebClient> client = makeWebClient();
    WebRequest request;
    request.verb = "PATCH";
    request.url = server.url("/calendars/1?fields=id");
    request.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}};
    request.body = R"({"summary":"Dentist"})";
    const std::optional<WebReply> answer = await(*client, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 204);
    // The server records a request only once its announced body has come, so the one request kept
    // here holds the body as well.
    ASSERT_EQ(server.requests.size(), 1u);
    const QByteArray& sent = server.requests.front();
    EXPECT_TRUE(sent.startsWith("PATCH /calendars/1?fields=id HTTP/1.1\r\n")) << sent.data();
    EXPECT_TRUE(sent.contains("\r\nAuthorization: Bearer abc\r\n")) << sent.data();
    EXPECT_TRUE(sent.contains("\r\nContent-Type: application/json\r\n")) << sent.data();
    // Only the codings inflated under the cap.
    EXPECT_TRUE(sent.contains("\r\nAccept-Encoding: gzip, deflate\r\n")) << sent.data();
    EXPECT_TRUE(sent.endsWith("\r\n\r\n" + request.body)) << sent.data();
}

TEST(platformWebClient, AnAbandonedRequestOrAnEndedClientIsNeverAnswered) {
    // QPointer turns into null if the socket is deleted, so answer() skips connections the client
    // has already closed.
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> waiting;
    LoopbackServer server([&waiting](QTcpSocket* socket, const QByteArray& request) {
        waiting.emplace_back(socket, request);
    });
    // The count is of requests the server has received whole; it returns false if 20 seconds pass
    // first.
    const auto waitFor = [&waiting](std::size_t count) {
        QElapsedTimer waited;
        waited.start();
        while (waiting.size() < count && waited.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return waiting.size() == count;
    };
    // The trailing space in the match keeps "/ends" from matching any longer path that starts the
    // same way.
    const auto answer = [&waiting](const char* path) {
        for (const auto& [socket, request] : waiting) {
            if (socket && request.startsWith(QByteArray("GET ") + path + ' ')) {
                reply(socket, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            }
        }
    };
    // A delivered /cancelled or /ends reply adds 1, and /dropped adds 100, so the final total of 1
    // shows that /ends alone was delivered.
    int answers = 0;
    auto client = makeWebClient();
    WebRequest request;

    // Cancelled while the server holds it, then answered: not delivered.
    request.url = server.url("/cancelled");
    WebCall cancelled = client->send(request, [&answers](const WebReply&) { ++answers; });
    EXPECT_TRUE(cancelled.isRunning());
    // Waiting until the server holds the request means the cancel hits a request that is really
    // under way.
    ASSERT_TRUE(waitFor(1));
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isRunning());
    cancelled.cancel();  // twice does nothing
    // If the client has already closed the connection, the socket here is null and nothing is
    // written.
    answer("/cancelled");

    // One answer ends the client while a second request is under way: the second is dropped.
    std::unique_ptr<WebClient>* owner = &client;
    request.url = server.url("/ends");
    client->send(request, [&answers, owner](const WebReply&) {
        ++answers;
        owner->reset();
    });
    request.url = server.url("/dropped");
    client->send(request, [&answers](const WebReply&) { answers += 100; });
    // The count is 3 because the cancelled request stays in waiting alongside the two new ones.
    ASSERT_TRUE(waitFor(3));
    answer("/ends");
    QElapsedTimer waited;
    waited.start();
    // The loop ends once the /ends callback has reset the client.
    while (client && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(client, nullptr);
    answer("/dropped");
    // Whatever else was on its way has had its chance to come.
    waited.restart();
    // For 300 ms, the loop keeps handling events so that any late delivery of /dropped would show
    // up in answers.
    while (waited.elapsed() < 300) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(answers, 1);
}

// A request ended by its cap or by a cancel hangs up: a server sending without end must not
// keep a connection of ours, nor go on sending into it.
TEST(platformWebClient, ARequestEndedOnOurSideClosesItsConnection) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "past the cap");
        QPointer<QTcpSocket> serving;
        bool hungUp = false;
        LoopbackServer server([&serving, &hungUp](QTcpSocket* socket, const QByteArray&) {
            serving = socket;
            // The flag goes up when the client side closes the connection; the server itself never
            // closes it.
            QObject::connect(socket, &QTcpSocket::disconnected, [&hungUp] { hungUp = true; });
            // Without end, but at a pace that leaves the loop free to see the hang-up.
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            auto* more = new QTimer(socket);
            QObject::connect(more, &QTimer::timeout, socket, [socket] {
                // Writing stops while 256 KiB is still unsent, so a client that has stopped
                // reading cannot make the buffer grow without bound. "8000" is the chunk size in
                // hex, 32768 bytes.
                if (socket->bytesToWrite() < 256 * 1024) {
                    socket->write("8000\r\n" + QByteArray(0x8000, 'x') + "\r\n");
                }
            });
            more->start(10);
        });
        const std::unique_ptr<WebClient> client = makeWebClient();
        WebRequest request;
        request.url = server.url();
        // At 1 GiB, the cap never trips in the cancel run. At 100000, it trips during the fourth
        // chunk, since three chunks make only 98304 bytes.
        request.maxBytes = cancel ? 1 << 30 : 100000;
        bool answered = false;
        WebCall call = client->send(request, [&answered](const WebReply& reply) {
            answered = true;
            EXPECT_EQ(reply.failure, WebReply::Failure::TooLarge);
        });
        QElapsedTimer waited;
        waited.start();
        // The cancel run waits until the server has the request; the cap run waits for the
        // TooLarge reply.
        while (!(cancel ? static_cast<bool>(serving) : answered) && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (cancel) {
            call.cancel();
        }
        waited.restart();
        while (!hungUp && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        EXPECT_TRUE(hungUp) << "the connection is still open";
        // Only the cap run gets a reply; a cancelled call gets none.
        EXPECT_EQ(answered, !cancel);
    }
}

}  // namespace
