#include "core/blockingrequest.h"
#include "core/config.h"
#include "core/gzip.h"
#include "core/logging.h"
#include "core/statics.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/messagecapture.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using TestSupport::FakeHttpServer;
using TestSupport::FakeReply;
using TestSupport::RecordedRequest;
using StringMap = QMap<QString, QString>;

Q_DECLARE_METATYPE(TestSupport::FakeReply)
Q_DECLARE_METATYPE(Config::Key)

namespace {

// A throwaway certificate for 127.0.0.1 (self-signed, valid 2000-2100) and its key.
const char kTestCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBXDCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABHqUJmQ4UZ6BV5Ni
/GUTJjfGBSFCPsjMOSNSqGOYj6GGDPt1VEuvQP6oF6SvxJcrezrihwK/UaWMvx76
KNkMyiujQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQUDE+DljaC6P5vPDqB25+wOOjxIQMwCgYIKoZIzj0EAwIDSAAwRQIhALLa
Nwd6Zk0lkqR3r3mXU5IaQwO7Kv9lBFejcgIINOJ7AiAE2Jjzwy3BV+ksGzmJW/KI
9xRVjHlRWZJ4Ze6LWYqjFw==
-----END CERTIFICATE-----
)";
const char kTestKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg8K1UBQgDB/GxWMOY
JdBzRRlGKGbK9dc42a0egrMBNV6hRANCAAR6lCZkOFGegVeTYvxlEyY3xgUhQj7I
zDkjUqhjmI+hhgz7dVRLr0D+qBekr8SXK3s64ocCv1GljL8e+ijZDMor
-----END PRIVATE KEY-----
)";

// A one-answer HTTPS server on the test's thread (served by the client's wait loop).
class TlsServer : public QTcpServer
{
public:
    QSslConfiguration configuration;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(configuration);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            if (!buffer->contains("\r\n\r\n"))
                return;
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret");
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void httpGetSendsMethodBodyAndHeaders_data();
    void httpGetSendsMethodBodyAndHeaders();
    void packedRepliesAreUnpacked_data();
    void packedRepliesAreUnpacked();
    void failuresGiveNothing_data();
    void failuresGiveNothing();
    void queuedCallsRunDuringWait();
    void certificatesAreVerified();
    void downloadFollowsRedirectAndUnpacks();
    void secretsAreNeitherLoggedNorPassedOn();
    void configEnvironmentOverridesDefault_data();
    void configEnvironmentOverridesDefault();
    void fakeServerAnswersConfiguredCalls();

private:
    std::unique_ptr<FakeHttpServer> m_server;
    QTemporaryDir m_dir;
};

void TestHttp::initTestCase()
{
    m_server = std::make_unique<FakeHttpServer>();
    QVERIFY(m_server->isListening());
    QVERIFY(m_dir.isValid());
}

void TestHttp::init()
{
    m_server->clearRoutes();
    m_server->clearRequests();
    // Long enough for any real answer here; short enough that a hang shows quickly.
    Statics::setHttpTimeout(5000);
}

void TestHttp::httpGetSendsMethodBodyAndHeaders_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<StringMap>("headers");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("agent");
    const QByteArray form("application/x-www-form-urlencoded");
    const QByteArray browser = BlockingRequest::browserUserAgent();
    QTest::newRow("GET") << QString() << StringMap() << QByteArray("GET") << form << browser;
    QTest::newRow("POST form") << QStringLiteral("name=M%C3%BCller&note=Straße") << StringMap()
                               << QByteArray("POST") << form << browser;
    // Replaced, not sent twice: a repeated header would be recorded joined by ", ".
    QTest::newRow("caller headers win")
        << QStringLiteral("<x/>")
        << StringMap { { "user-agent", "Zerire-Test/1.0" },
                       { "Content-Type", "text/xml" },
                       { "X-EBAY-API-SITEID", "77" } }
        << QByteArray("POST") << QByteArray("text/xml") << QByteArray("Zerire-Test/1.0");
}

void TestHttp::httpGetSendsMethodBodyAndHeaders()
{
    QFETCH(QString, data);
    QFETCH(StringMap, headers);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, agent);
    m_server->setReply(QStringLiteral("/text"), FakeReply::ok("Grüße aus Köln"));

    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/text?a=1")).toString(), data, headers),
             QStringLiteral("Grüße aus Köln"));

    QCOMPARE(m_server->requestCount(), 1);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, method);
    QCOMPARE(request.query, QStringLiteral("a=1"));
    QCOMPARE(request.body, data.toUtf8());
    QCOMPARE(request.header("Content-Type"), contentType);
    QCOMPARE(request.header("User-Agent"), agent);
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate"));
    QCOMPARE(request.header("X-EBAY-API-SITEID"), headers.value("X-EBAY-API-SITEID").toUtf8());
}

void TestHttp::packedRepliesAreUnpacked_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QByteArray plain;
    for (int i = 0; i < 2000; ++i)
        plain += "{\"zeile\": " + QByteArray::number(i) + ", \"text\": \"Größe\"}\n";
    QTest::newRow("gzip") << QByteArray("gzip") << Gzip::compress(plain) << plain;
    QTest::newRow("deflate (zlib)")
        << QByteArray("deflate") << Gzip::compress(plain, Gzip::Format::Zlib) << plain;
    QTest::newRow("deflate (raw)")
        << QByteArray("deflate") << Gzip::compress(plain, Gzip::Format::RawDeflate) << plain;
    QTest::newRow("truncated gzip")
        << QByteArray("gzip") << Gzip::compress(plain).chopped(10) << QByteArray();
}

void TestHttp::packedRepliesAreUnpacked()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    m_server->setReply(QStringLiteral("/packed"),
                       FakeReply::ok(body).header("Content-Encoding", encoding));
    if (expected.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("/packed failed")));
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/packed")).toString(), QString()),
             QString::fromUtf8(expected));
}

void TestHttp::failuresGiveNothing_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("logged");
    QTest::newRow("404") << FakeReply::withStatus(404, "nicht da") << "HTTP status 404";
    QTest::newRow("500") << FakeReply::withStatus(500, "kaputt") << "HTTP status 500";
    QTest::newRow("redirect without location")
        << FakeReply::withStatus(302, "x") << "HTTP status 302";
    QTest::newRow("dropped connection") << FakeReply::dropped() << "network error";
    QTest::newRow("time-out") << FakeReply::ok("spät").delayed(3000) << "time-out (300 ms)";
    QTest::newRow("redirect loop") << FakeReply::redirect("/fehler") << "redirects";
}

// HttpGet gives "" and DownloadURL false, promptly, leaving an existing target as it was.
void TestHttp::failuresGiveNothing()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, logged);
    Statics::setHttpTimeout(300);
    m_server->setReply(QStringLiteral("/fehler"), reply);
    const QString url = m_server->url(QStringLiteral("/fehler")).toString();
    const QString target = m_dir.filePath(QStringLiteral("behalten.jpg"));
    QVERIFY(writeFile(target, "alter Inhalt"));
    for (const char *caller : { "HttpGet GET", "DownloadURL" })
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QLatin1String(caller) + " .*/fehler failed: .*"
                                                + QRegularExpression::escape(logged)));
    QElapsedTimer clock;
    clock.start();

    QCOMPARE(Statics::HttpGet(url, QString()), QString());
    QVERIFY(!Statics::DownloadURL(url, target, true, QString()));

    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readFile(target), QByteArray("alter Inhalt"));
    QVERIFY(m_server->requestCount() >= 2);
}

void TestHttp::queuedCallsRunDuringWait()
{
    m_server->setReply(QStringLiteral("/slow"), FakeReply::ok("fertig").delayed(300));
    bool ran = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/slow")).toString(), QString()),
             QStringLiteral("fertig"));
    // No event was processed between the return and here: it ran during the wait.
    QVERIFY(ran);
}

void TestHttp::certificatesAreVerified()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    const QSslCertificate certificate(QByteArray(kTestCertificate), QSsl::Pem);
    const QSslKey key(QByteArray(kTestKey), QSsl::Ec, QSsl::Pem);
    QVERIFY(!certificate.isNull() && !key.isNull());

    TlsServer server;
    server.configuration = QSslConfiguration::defaultConfiguration();
    server.configuration.setLocalCertificate(certificate);
    server.configuration.setPrivateKey(key);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort());

    // Not trusted: refused.
    QCOMPARE(Statics::HttpGet(url, QString()), QString());

    // The same server, its certificate trusted: answered (so the refusal above was the check).
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.setCaCertificates(original.caCertificates() << certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const QString body = Statics::HttpGet(url, QString());
    QSslConfiguration::setDefaultConfiguration(original);
    QCOMPARE(body, QStringLiteral("secret"));
}

void TestHttp::downloadFollowsRedirectAndUnpacks()
{
    const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a0000ff00") + "binary";
    m_server->setReply(QStringLiteral("/a"), FakeReply::redirect("/b/bild.png", 301));
    m_server->setReply(QStringLiteral("/b/bild.png"),
                       FakeReply::ok(picture, "image/png").gzipped());
    const QString url = m_server->url(QStringLiteral("/a")).toString();
    const QString target = m_dir.filePath(QStringLiteral("bild.png"));
    QFile::remove(target);

    QVERIFY(Statics::DownloadURL(url, target, false, QStringLiteral("https://www.ebay.de/itm/1")));
    QCOMPARE(readFile(target), picture);
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).method, QByteArray("GET"));
    QCOMPARE(requests.at(0).header("Referer"), QByteArray("https://www.ebay.de/itm/1"));
    QCOMPARE(requests.at(0).header("Accept-Encoding"), QByteArray("gzip, deflate"));
    QCOMPARE(requests.at(0).header("User-Agent"), BlockingRequest::browserUserAgent());
    // The redirect is followed without the referer.
    QCOMPARE(requests.at(1).path, QStringLiteral("/b/bild.png"));
    QVERIFY(!requests.at(1).hasHeader("Referer"));

    // Present and not to be overwritten: true without asking the server.
    QVERIFY(writeFile(target, "alt"));
    m_server->clearRequests();
    QVERIFY(Statics::DownloadURL(url, target, false, QString()));
    QCOMPARE(readFile(target), QByteArray("alt"));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestHttp::secretsAreNeitherLoggedNorPassedOn()
{
    // The same server under another host name.
    const QByteArray elsewhere
        = "http://localhost:" + QByteArray::number(m_server->port()) + "/ziel";
    m_server->setReply(QStringLiteral("/api"), FakeReply::redirect(elsewhere, 307));
    m_server->setReply(QStringLiteral("/ziel"), FakeReply::ok("da"));
    BlockingRequest::Request request;
    request.verb = "POST";
    request.url
        = QUrl(QStringLiteral("http://nutzer:passwort1@127.0.0.1:%1/api").arg(m_server->port()));
    request.headers = { { "X-EBAY-API-DEV-NAME", "dev-geheim" },
                        { "X-EBAY-API-APP-NAME", "app-geheim" },
                        { "X-EBAY-API-CERT-NAME", "cert-geheim" },
                        { "Authorization", "Bearer auth-geheim" },
                        { "X-Eigenes", "eigen-geheim" },
                        { "X-EBAY-API-CALL-NAME", "GetUser" },
                        { "Content-Type", "text/xml" } };
    request.maskedHeaders = { "x-eigenes" };
    request.body = "<eBayAuthToken>token-geheim</eBayAuthToken>";
    request.followRedirects = true;
    request.timeoutMs = 5000;

    QStringList log;
    {
        TestSupport::MessageCapture capture({ QStringLiteral("app.net") });
        const BlockingRequest::Result result = BlockingRequest::send(request);
        QVERIFY2(result.ok(), qPrintable(result.errorString));
        for (const TestSupport::MessageCapture::Message &message : capture.messages())
            log << message.text;
    }
    const QString text = log.join(QLatin1Char('\n'));
    QVERIFY2(text.contains(QLatin1String("X-EBAY-API-CALL-NAME: GetUser")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("X-EBAY-API-DEV-NAME: ***")), qPrintable(text));
    for (const char *secret : { "geheim", "passwort1" })
        QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(text));

    // Sent to their own host only; 307 keeps method, body and the ordinary headers.
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("X-Eigenes"), QByteArray("eigen-geheim"));
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).body, request.body);
    QCOMPARE(requests.at(1).callName(), QStringLiteral("GetUser"));
    for (const char *name : { "X-EBAY-API-DEV-NAME", "Authorization", "X-Eigenes" })
        QVERIFY2(!requests.at(1).hasHeader(name), name);
}

void TestHttp::configEnvironmentOverridesDefault_data()
{
    QTest::addColumn<Config::Key>("key");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("expected"); // empty: the default
    QTest::newRow("address") << Config::Key::TradingSandboxUrl
                             << QByteArray("http://127.0.0.1:1/ws/api.dll")
                             << QStringLiteral("http://127.0.0.1:1/ws/api.dll");
    QTest::newRow("developer key")
        << Config::Key::AppId << QByteArray(" Test-App ") << QStringLiteral("Test-App");
    QTest::newRow("empty falls back") << Config::Key::ItemHost << QByteArray() << QString();
    QTest::newRow("blank falls back") << Config::Key::ItemHost << QByteArray("  ") << QString();
}

void TestHttp::configEnvironmentOverridesDefault()
{
    QFETCH(Config::Key, key);
    QFETCH(QByteArray, variable);
    QFETCH(QString, expected);
    const QByteArray name = Config::environmentVariable(key).toLatin1();
    qputenv(name.constData(), variable);
    QVERIFY(qEnvironmentVariableIsSet(name.constData()));
    const QString value = Config::value(key);
    qunsetenv(name.constData());
    QCOMPARE(value, expected.isEmpty() ? Config::defaultValue(key) : expected);

    // Each mode reads its own key.
    for (bool sandbox : { false, true }) {
        for (const QString &url : { Config::tradingUrl(sandbox), Config::profilesUrl(sandbox),
                                    Config::signInUrl(sandbox), Config::itemHost(sandbox) })
            QVERIFY2(url.contains(QLatin1String("sandbox")) == sandbox, qPrintable(url));
    }
}

// What the marketplace tests rely on: the configuration points at the fake server, calls
// are routed by name before path, a queue is answered in order (the last reply repeating),
// and the environment comes back when the server goes.
void TestHttp::fakeServerAnswersConfiguredCalls()
{
    const QString before = Config::tradingUrl(true);
    {
        FakeHttpServer server;
        server.pointConfigHere();
        server.setReply(QStringLiteral("/ws/api.dll"), FakeReply::ok("Pfad"));
        server.setCallReplies(QStringLiteral("AddItem"),
                              { FakeReply::ok("erste"), FakeReply::ok("zweite") });
        const auto call = [](const char *name) {
            return Statics::HttpGet(Config::tradingUrl(true), QStringLiteral("<x/>"),
                                    { { QStringLiteral("X-EBAY-API-CALL-NAME"), name } });
        };
        QCOMPARE(call("AddItem"), QStringLiteral("erste"));
        QCOMPARE(call("AddItem"), QStringLiteral("zweite"));
        QCOMPARE(call("AddItem"), QStringLiteral("zweite"));
        QCOMPARE(call("GetItem"), QStringLiteral("Pfad"));
        QCOMPARE(server.requestCount(), 4);
        // One "/" between base and path.
        QCOMPARE(Config::serverAddress(QStringLiteral("zaruvovezira/banner.php?id=7")),
                 server.url(QStringLiteral("/zaruvovezira/banner.php?id=7")).toString());
    }
    QCOMPARE(Config::tradingUrl(true), before);
}

APP_TEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
