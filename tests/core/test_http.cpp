#include "core/blockingrequest.h"
#include "core/config.h"
#include "core/gzip.h"
#include "core/logging.h"
#include "core/statics.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/messagecapture.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

using TestSupport::FakeHttpServer;
using TestSupport::FakeReply;
using TestSupport::RecordedRequest;

Q_DECLARE_METATYPE(TestSupport::FakeReply)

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
    QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nsecret";

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSslConfiguration(configuration);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            socket->write(reply);
            socket->disconnectFromHost();
        });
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
    void httpGetSendsMethodBodyAndHeaders();
    void packedRepliesAreUnpacked();
    void failuresGiveNothing_data();
    void failuresGiveNothing();
    void certificatesAreVerified();
    void downloadFollowsRedirectAndUnpacks();
    void downloadReplacesPlantedLink();
    void secretsAreNeitherLoggedNorPassedOn();
    void postedDataStaysWithItsServer_data();
    void postedDataStaysWithItsServer();
    void oversizedRepliesAreNotRead_data();
    void oversizedRepliesAreNotRead();
    void configKeepsModesApartAndJoinsPaths();
    void makersServerOnlyOverTls_data();
    void makersServerOnlyOverTls();
    void tlsOrLoopbackOnly_data();
    void tlsOrLoopbackOnly();
    void callsOfAThreadShareItsConnections_data();
    void callsOfAThreadShareItsConnections();
    void callsLeaveNothingForTheNext_data();
    void callsLeaveNothingForTheNext();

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
    Statics::setHttpTimeout(5000);
    BlockingRequest::setReplyLimit(0);
}

void TestHttp::httpGetSendsMethodBodyAndHeaders()
{
    m_server->setReply("/text", FakeReply::ok("Grüße aus Köln"));
    const QString url = m_server->url("/text?a=1").toString();
    QCOMPARE(Statics::HttpGet(url, "name=M%C3%BCller"), QStringLiteral("Grüße aus Köln"));
    RecordedRequest request = m_server->lastRequest();
    QCOMPARE(
        QByteArrayList({ request.method, request.query.toUtf8(), request.body,
                         request.header("Content-Type"), request.header("User-Agent"),
                         request.header("Accept-Encoding") }),
        QByteArrayList({ "POST", "a=1", "name=M%C3%BCller", "application/x-www-form-urlencoded",
                         BlockingRequest::browserUserAgent(), "gzip, deflate" }));
    // The caller's headers replace the defaults, not sent twice (the server would record a
    // repeated header joined by ", ").
    Statics::HttpGet(url, "<x/>",
                     { { "user-agent", "Zerire-Test/1.0" },
                       { "Content-Type", "text/xml" },
                       { "X-EBAY-API-SITEID", "77" } });
    request = m_server->lastRequest();
    QCOMPARE(QByteArrayList({ request.header("Content-Type"), request.header("User-Agent"),
                              request.header("X-EBAY-API-SITEID") }),
             QByteArrayList({ "text/xml", "Zerire-Test/1.0", "77" }));
}

// Raw deflate as some servers send it; a damaged packing is a failure, not a short text.
// (gzip as such: downloadFollowsRedirectAndUnpacks.)
void TestHttp::packedRepliesAreUnpacked()
{
    const QByteArray plain = QByteArray("{\"text\": \"Größe\"}\n").repeated(5000);
    m_server->setReply("/raw",
                       FakeReply::ok(Gzip::compress(plain, Gzip::Format::RawDeflate))
                           .header("Content-Encoding", "deflate"));
    m_server->setReply(
        "/cut",
        FakeReply::ok(Gzip::compress(plain).chopped(10)).header("Content-Encoding", "gzip"));
    QCOMPARE(Statics::HttpGet(m_server->url("/raw").toString(), QString()),
             QString::fromUtf8(plain));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("/cut failed"));
    QCOMPARE(Statics::HttpGet(m_server->url("/cut").toString(), QString()), QString());
}

void TestHttp::failuresGiveNothing_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("logged");
    QTest::newRow("404") << FakeReply::withStatus(404, "nicht da") << "HTTP status 404";
    QTest::newRow("redirect without location")
        << FakeReply::withStatus(302, "x") << "HTTP status 302";
    QTest::newRow("dropped connection") << FakeReply::dropped() << "network error";
    QTest::newRow("time-out") << FakeReply::ok("spät").neverInTime() << "time-out (300 ms)";
    QTest::newRow("redirect loop") << FakeReply::redirect("/fehler") << "redirects";
}

// HttpGet gives "" and DownloadURL false, promptly, leaving an existing target as it was.
void TestHttp::failuresGiveNothing()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, logged);
    Statics::setHttpTimeout(300);
    m_server->setReply("/fehler", reply);
    const QString url = m_server->url("/fehler").toString();
    const QString target = m_dir.filePath("behalten.jpg");
    QVERIFY(writeFile(target, "alter Inhalt"));
    for (const QString caller : { "HttpGet GET", "DownloadURL" })
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(caller + " .*/fehler failed: .*"
                                                + QRegularExpression::escape(logged)));
    QElapsedTimer clock;
    clock.start();

    QCOMPARE(Statics::HttpGet(url, QString()), QString());
    QVERIFY(!Statics::DownloadURL(url, target, true, QString()));

    // Two time-outs at most (with room for a busy machine), not the default wait.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(readFile(target), QByteArray("alter Inhalt"));
    QVERIFY(m_server->requestCount() >= 2);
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
    m_server->setReply("/a", FakeReply::redirect("/b/bild.png", 301));
    m_server->setReply("/b/bild.png", FakeReply::ok(picture, "image/png").gzipped());
    const QString url = m_server->url("/a").toString();
    const QString target = m_dir.filePath("bild.png");

    QVERIFY(Statics::DownloadURL(url, target, false, "https://www.ebay.de/itm/1"));
    QCOMPARE(readFile(target), picture);
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("Referer"), QByteArray("https://www.ebay.de/itm/1"));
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

// A link planted where the download goes leads to another file of the seller's: the download
// takes its place instead of writing into that file.
void TestHttp::downloadReplacesPlantedLink()
{
    m_server->setReply("/bild.jpg", FakeReply::ok("neues Bild", "image/jpeg"));
    const QString other = m_dir.filePath("fremd.txt");
    const QString target = m_dir.filePath("verlinkt.jpg");
    QVERIFY(writeFile(other, "fremd"));
    QVERIFY(QFile::link(other, target));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("symbolic link stood where"));
    QVERIFY(Statics::DownloadURL(m_server->url("/bild.jpg").toString(), target, true));
    QCOMPARE(readFile(other), QByteArray("fremd"));
    QVERIFY(!QFileInfo(target).isSymLink());
    QCOMPARE(readFile(target), QByteArray("neues Bild"));
}

// Redirected to the same server under another host name.
void TestHttp::secretsAreNeitherLoggedNorPassedOn()
{
    m_server->setReply(
        "/api",
        FakeReply::redirect("http://localhost:" + QByteArray::number(m_server->port()) + "/ziel",
                            307));
    m_server->setReply("/ziel", FakeReply::ok("da"));
    BlockingRequest::Request request;
    request.verb = "POST";
    request.url
        = QUrl(QStringLiteral("http://nutzer:passwort1@127.0.0.1:%1/api").arg(m_server->port()));
    request.headers = { { "X-EBAY-API-DEV-NAME", "dev-geheim" },
                        { "Authorization", "Bearer auth-geheim" },
                        { "X-Eigenes", "eigen-geheim" },
                        { "X-EBAY-API-CALL-NAME", "GetUser" } };
    request.maskedHeaders = { "x-eigenes" };
    request.body = "<eBayAuthToken>token-geheim</eBayAuthToken>";
    request.followRedirects = true;

    TestSupport::MessageCapture log({ QStringLiteral("app.net") });
    const BlockingRequest::Result result = BlockingRequest::send(request);
    QVERIFY2(result.ok(), qPrintable(result.errorString));
    QVERIFY(log.count("X-EBAY-API-DEV-NAME: ***") > 0);
    QCOMPARE(log.count("geheim") + log.count("passwort1"), 0);

    // Sent to their own host only; 307 keeps method, body and the ordinary headers.
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("X-Eigenes"), QByteArray("eigen-geheim"));
    QCOMPARE(requests.at(1).method + ' ' + requests.at(1).body, "POST " + request.body);
    QCOMPARE(requests.at(1).callName(), QStringLiteral("GetUser"));
    for (const char *name : { "X-EBAY-API-DEV-NAME", "Authorization", "X-Eigenes" })
        QVERIFY2(!requests.at(1).hasHeader(name), name);
}

void TestHttp::postedDataStaysWithItsServer_data()
{
    QTest::addColumn<QByteArray>("data"); // empty: a GET
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("elsewhere"); // to the second server, else on the first
    QTest::addColumn<bool>("followed");
    const QByteArray listing = "<AddItemRequest><RequesterCredentials><eBayAuthToken>T-geheim"
                               "</eBayAuthToken></RequesterCredentials></AddItemRequest>";
    QTest::newRow("307 elsewhere") << listing << 307 << true << false;
    QTest::newRow("308 elsewhere") << listing << 308 << true << false;
    QTest::newRow("302 elsewhere") << QByteArray("names=h%C3%A4ndler_1") << 302 << true << false;
    QTest::newRow("307 on the same server") << listing << 307 << false << true;
    QTest::newRow("GET elsewhere") << QByteArray() << 307 << true << true;
}

// A posted listing carries the account's token: a redirect to another server is refused
// and said in German; the other server hears nothing.
void TestHttp::postedDataStaysWithItsServer()
{
    QFETCH(QByteArray, data);
    QFETCH(int, status);
    QFETCH(bool, elsewhere);
    QFETCH(bool, followed);
    FakeHttpServer other;
    FakeHttpServer &target = elsewhere ? other : *m_server;
    target.setReply("/angekommen", FakeReply::ok("<id>4711</id>"));
    m_server->setReply("/listing.php",
                       FakeReply::redirect(target.url("/angekommen").toEncoded(), status));

    QString failure = "vorher";
    TestSupport::MessageCapture log({ QStringLiteral("app.net") });
    const QString answer = Statics::HttpGet(m_server->url("/listing.php").toString(),
                                            QString::fromUtf8(data), {}, &failure);

    QCOMPARE(answer, followed ? QStringLiteral("<id>4711</id>") : QString());
    QCOMPARE(other.requestCount(), elsewhere && followed ? 1 : 0);
    if (followed) {
        QCOMPARE(failure, QString());
        return;
    }
    QCOMPARE(failure,
             QStringLiteral("Der Server hat die Anfrage an eine andere Adresse umgeleitet (%1); "
                            "sie wurde nicht dorthin gesendet.")
                 .arg(other.url("/angekommen").toString()));
    QCOMPARE(m_server->requestCount(), 1);
    QCOMPARE(log.count("geheim"), 0);
}

void TestHttp::oversizedRepliesAreNotRead_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("failure"); // empty: read
    const QByteArray big = QByteArray("<Item>x</Item>").repeated(8000); // 112 KB
    const QString tooLarge
        = QStringLiteral("Die Antwort des Servers ist größer als 64 KB und wurde nicht gelesen.");
    QTest::newRow("within the limit") << FakeReply::ok(big.left(60 * 1024)) << QString();
    QTest::newRow("over the limit") << FakeReply::ok(big) << tooLarge;
    QTest::newRow("sent without length") << FakeReply::ok(big).withoutLength() << tooLarge;
    QTest::newRow("packed small, unpacked over the limit")
        << FakeReply::ok(big).gzipped()
        << QStringLiteral("Die Antwort des Servers ließ sich nicht entpacken.");
}

// The limit is lowered here; the program's own is 256 MB.
void TestHttp::oversizedRepliesAreNotRead()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, failure);
    BlockingRequest::setReplyLimit(64 * 1024);
    m_server->setReply("/gross", reply);
    TestSupport::MessageCapture log({ QStringLiteral("app.net") });

    QString said = "vorher";
    const QString answer
        = Statics::HttpGet(m_server->url("/gross").toString(), QString(), {}, &said);

    QCOMPARE(said, failure);
    QCOMPARE(answer.size(), failure.isEmpty() ? 60 * 1024 : 0);
}

// Each mode has its own addresses, and a path joins the server's base with one "/".
void TestHttp::configKeepsModesApartAndJoinsPaths()
{
    for (bool sandbox : { false, true }) {
        for (const QString &url : { Config::tradingUrl(sandbox), Config::profilesUrl(sandbox),
                                    Config::signInUrl(sandbox), Config::itemHost(sandbox) })
            QVERIFY2(url.contains("sandbox") == sandbox, qPrintable(url));
    }
    qputenv("ZERIRE_SERVER_URL", " http://127.0.0.1:1/basis// ");
    const QStringList joined = { Config::serverAddress("a.php?id=7"), Config::serverAddress("/b") };
    qunsetenv("ZERIRE_SERVER_URL");
    QCOMPARE(joined,
             QStringList({ "http://127.0.0.1:1/basis/a.php?id=7", "http://127.0.0.1:1/basis/b" }));
}

void TestHttp::makersServerOnlyOverTls_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("used");
    QTest::newRow("https") << "https://zerire.example/basis"
                           << "https://zerire.example/basis/listing.php";
    QTest::newRow("http") << "http://zerire.example" << QString();
    QTest::newRow("loopback") << "http://127.0.0.1:8080"
                              << "http://127.0.0.1:8080/listing.php";
    QTest::newRow("localhost") << "http://localhost:8080"
                               << "http://localhost:8080/listing.php";
    QTest::newRow("loopback v6") << "http://[::1]:8080"
                                 << "http://[::1]:8080/listing.php";
    QTest::newRow("named like loopback") << "http://127.0.0.1.zerire.example" << QString();
    QTest::newRow("other scheme") << "ftp://127.0.0.1" << QString();
    QTest::newRow("no host") << "https:///listing" << QString();
}

// The maker's server receives tokens: an address that would send them in clear over the
// network counts as not configured, so nothing is sent.
void TestHttp::makersServerOnlyOverTls()
{
    QFETCH(QString, configured);
    QFETCH(QString, used);
    TestSupport::MessageCapture log({ QStringLiteral("app.net") });
    qputenv("ZERIRE_SERVER_URL", configured.toUtf8());
    const QString address = Config::serverAddress("/listing.php");
    const bool isConfigured = Config::isConfigured(Config::Key::ServerUrl);
    qunsetenv("ZERIRE_SERVER_URL");
    QCOMPARE(address, used);
    QCOMPARE(isConfigured, !used.isEmpty());
    QCOMPARE(log.count("neither https nor on this machine"), used.isEmpty() ? 1 : 0);
}

void TestHttp::tlsOrLoopbackOnly_data()
{
    QTest::addColumn<QString>("path"); // on the fake server, which redirects elsewhere
    QTest::addColumn<QString>("address"); // asked directly; empty: the fake server
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::newRow("on this machine") << "/ok" << QString() << QNetworkReply::NoError;
    QTest::newRow("plain http elsewhere")
        << "/ok"
        << "http://zerire-banner.invalid/b.png" << QNetworkReply::ProtocolUnknownError;
    QTest::newRow("redirected to plain http elsewhere")
        << "/weiter" << QString() << QNetworkReply::InsecureRedirectError;
    QTest::newRow("other scheme") << "/ok"
                                  << "ftp://127.0.0.1/b.png" << QNetworkReply::ProtocolUnknownError;
    // Documentation addresses, never reached: see the proxy below.
    QTest::newRow("plain http to an IPv4 address elsewhere")
        << "/ok"
        << "http://192.0.2.1/b.png" << QNetworkReply::ProtocolUnknownError;
    QTest::newRow("plain http to an IPv4-mapped address elsewhere")
        << "/ok"
        << "http://[::ffff:192.0.2.1]/b.png" << QNetworkReply::ProtocolUnknownError;
    QTest::newRow("redirected from https here to plain http")
        << "https:/weiter" << QString() << QNetworkReply::InsecureRedirectError;
}

// What the maker's server names is asked only over https or on this machine: another
// address is not looked up at all, a redirect there is not followed.
void TestHttp::tlsOrLoopbackOnly()
{
    QFETCH(QString, path);
    QFETCH(QString, address);
    QFETCH(QNetworkReply::NetworkError, error);
    m_server->setReply("/ok", FakeReply::ok("Bild"));
    m_server->setReply("/weiter", FakeReply::redirect("http://zerire-banner.invalid/b.png"));
    BlockingRequest::Request request;
    request.url = address.isEmpty() ? m_server->url(path) : QUrl(address);
    request.followRedirects = true;
    request.tlsOrLoopbackOnly = true;

    // Whatever would leave this machine goes to the fake server as its proxy, where it is counted.
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    const auto noProxy = qScopeGuard([&proxy] { QNetworkProxy::setApplicationProxy(proxy); });
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_server->port()));
    if (address.isEmpty())
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    TlsServer tls;
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    const auto restore
        = qScopeGuard([&original] { QSslConfiguration::setDefaultConfiguration(original); });
    if (path.startsWith(QLatin1String("https:"))) {
        if (!QSslSocket::supportsSsl())
            QSKIP("Qt has no TLS backend here");
        const QSslCertificate certificate(QByteArray(kTestCertificate), QSsl::Pem);
        tls.configuration = QSslConfiguration::defaultConfiguration();
        tls.configuration.setLocalCertificate(certificate);
        tls.configuration.setPrivateKey(QSslKey(QByteArray(kTestKey), QSsl::Ec, QSsl::Pem));
        tls.reply = "HTTP/1.1 302 Found\r\nLocation: " + m_server->url("/ok").toEncoded()
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        QVERIFY(tls.listen(QHostAddress::LocalHost, 0));
        QSslConfiguration trusting = original;
        trusting.setCaCertificates(original.caCertificates() << certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/weiter").arg(tls.serverPort()));
    }

    const BlockingRequest::Result result = BlockingRequest::send(request);
    QCOMPARE(result.error, error);
    QCOMPARE(result.body, error == QNetworkReply::NoError ? QByteArray("Bild") : QByteArray());
    const bool asked = address.isEmpty() && !path.startsWith(QLatin1String("https:"));
    QCOMPARE(m_server->requestCount(), asked ? 1 : 0);
}

// Calls of one thread share its connections, and its manager ends with it, in it (else Qt
// warns of timers stopped from another thread). Over plain HTTP a call with a body gets a
// fresh connection: on a kept one its body would wait for the head's acknowledgement.
void TestHttp::callsOfAThreadShareItsConnections_data()
{
    QTest::addColumn<QString>("posted");
    QTest::addColumn<bool>("oneConnection");
    QTest::newRow("GET") << QString() << true;
    QTest::newRow("POST over plain HTTP") << "name=wert" << false;
}

void TestHttp::callsOfAThreadShareItsConnections()
{
    QFETCH(QString, posted);
    QFETCH(bool, oneConnection);
    m_server->setReply("/eins", FakeReply::ok("eins"));
    const QString url = m_server->url("/eins").toString();
    QStringList bodies;
    TestSupport::MessageCapture log({ QStringLiteral("default") });
    std::unique_ptr<QThread> thread(QThread::create([&bodies, &url, &posted] {
        bodies << Statics::HttpGet(url, posted) << Statics::HttpGet(url, posted);
    }));
    thread->start();
    QVERIFY(thread->wait(30000));
    QCOMPARE(bodies, QStringList({ "eins", "eins" }));
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).connection == requests.at(1).connection, oneConnection);
    for (const auto &message : log.messages())
        QVERIFY2(message.type < QtWarningMsg, qPrintable(message.text));
}

// A cookie a server set and credentials an address carried serve their own call (its
// redirects, its answer to the server's challenge), never the next call.
void TestHttp::callsLeaveNothingForTheNext_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("cookie set on a redirect") << "/setzen" << QByteArray("Cookie");
    QTest::newRow("credentials in the address") << "/geschuetzt" << QByteArray("Authorization");
}

void TestHttp::callsLeaveNothingForTheNext()
{
    QFETCH(QString, first);
    QFETCH(QByteArray, header);
    m_server->setReply("/setzen",
                       FakeReply::redirect("/geschuetzt").header("Set-Cookie", "sitzung=abc; Path=/"));
    m_server->setHandler("/geschuetzt", [](const RecordedRequest &request) {
        if (request.hasHeader("Authorization") || request.hasHeader("Cookie"))
            return FakeReply::ok("drin");
        return FakeReply::withStatus(401).header("WWW-Authenticate", "Basic realm=\"Lager\"");
    });
    QUrl url = m_server->url(first);
    if (header == "Authorization")
        url.setUserInfo(QStringLiteral("nutzer:geheim"));

    QCOMPARE(Statics::HttpGet(url.toString(), QString()), QStringLiteral("drin"));
    QVERIFY(m_server->lastRequest().hasHeader(header));
    m_server->clearRequests();
    QCOMPARE(Statics::HttpGet(m_server->url("/geschuetzt").toString(), QString()), QString());
    QVERIFY(m_server->requestCount() > 0);
    for (const RecordedRequest &request : m_server->requests())
        QVERIFY2(!request.hasHeader(header), request.header(header).constData());
}

APP_TEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
