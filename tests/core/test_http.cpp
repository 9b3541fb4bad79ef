#include "core/blockingrequest.h"
#include "core/config.h"
#include "core/gzip.h"
#include "core/logging.h"
#include "core/statics.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/testmain.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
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
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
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
    void cleanup();

    // Statics::HttpGet
    void getSendsDefaultHeaders();
    void postSendsBodyAsForm();
    void callerHeadersReplaceDefaults();
    void packedRepliesAreUnpacked_data();
    void packedRepliesAreUnpacked();
    void corruptPackedReplyGivesEmpty();
    void errorStatusGivesEmpty_data();
    void errorStatusGivesEmpty();
    void droppedConnectionGivesEmpty();
    void timeOutGivesEmptyPromptly();
    void redirectIsFollowed();
    void unusableUrlGivesEmptyWithoutRequest();
    void queuedCallsRunDuringWait();
    void workerWakeUpRunsDuringWait();
    void certificatesAreVerified();

    // Statics::DownloadURL
    void downloadWritesFile();
    void downloadUnpacksGzip();
    void downloadFollowsRedirectWithoutReferer();
    void downloadRedirectLoopEndsFalse();
    void downloadKeepsExistingFileWithoutRequest();
    void downloadFailureLeavesTargetUntouched_data();
    void downloadFailureLeavesTargetUntouched();
    void downloadToUnwritableTargetFails();

    // BlockingRequest
    void blockingRequestReportsRedirectTarget();
    void blockingRequestKeepsSecretsOnTheirHost();
    void blockingRequestUsesGivenManager();
    void blockingRequestReportsTimeOut();
    void requestLogMasksSecrets();

    // Config
    void configDefaults();
    void configEnvironmentOverrides();
    void configEmptyVariableFallsBack();
    void configVariableNamesAreUnique();
    void configAddressJoinsPath();
    void configCanPointAtFakeServer();

private:
    std::unique_ptr<FakeHttpServer> m_server;
    QTemporaryDir m_dir;
};

void TestHttp::initTestCase()
{
    QCOMPARE(Statics::httpTimeout(), 15000);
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

void TestHttp::cleanup()
{
    Statics::setHttpTimeout(15000);
}

// ---- Statics::HttpGet ----------------------------------------------------------------------

void TestHttp::getSendsDefaultHeaders()
{
    m_server->setReply(QStringLiteral("/text"), FakeReply::ok("Grüße aus Köln"));
    const QString body
        = Statics::HttpGet(m_server->url(QStringLiteral("/text?a=1")).toString(), QString());
    QCOMPARE(body, QStringLiteral("Grüße aus Köln"));

    QCOMPARE(m_server->requestCount(), 1);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/text"));
    QCOMPARE(request.query, QStringLiteral("a=1"));
    QVERIFY(request.body.isEmpty());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate"));
    const QByteArray agent = request.header("User-Agent");
    QCOMPARE(agent, BlockingRequest::browserUserAgent());
    QVERIFY(agent.startsWith("Mozilla/5.0 (X11; Linux"));
    QVERIFY(agent.contains("Firefox/"));
}

void TestHttp::postSendsBodyAsForm()
{
    m_server->setReply(QStringLiteral("/form"), FakeReply::ok("<id>42</id>"));
    const QString data = QStringLiteral("name=M%C3%BCller&mail=a%40b.de&note=Stra\u00dfe");
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/form")).toString(), data),
             QStringLiteral("<id>42</id>"));

    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, data.toUtf8());
    QCOMPARE(request.header("Content-Length"), QByteArray::number(data.toUtf8().size()));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
}

void TestHttp::callerHeadersReplaceDefaults()
{
    m_server->setReply(QStringLiteral("/h"), FakeReply::ok("ok"));
    const QMap<QString, QString> headers {
        { QStringLiteral("user-agent"), QStringLiteral("Zerire-Test/1.0") },
        { QStringLiteral("Content-Type"), QStringLiteral("text/xml") },
        { QStringLiteral("X-EBAY-API-SITEID"), QStringLiteral("77") },
    };
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/h")).toString(),
                              QStringLiteral("<x/>"), headers),
             QStringLiteral("ok"));

    const RecordedRequest request = m_server->lastRequest();
    // Replaced, not sent twice (repeated headers would be recorded joined by ", ").
    QCOMPARE(request.header("User-Agent"), QByteArray("Zerire-Test/1.0"));
    QCOMPARE(request.header("Content-Type"), QByteArray("text/xml"));
    QCOMPARE(request.header("X-EBAY-API-SITEID"), QByteArray("77"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate"));
}

void TestHttp::packedRepliesAreUnpacked_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<int>("format");
    QTest::newRow("gzip") << QByteArray("gzip") << int(Gzip::Format::Gzip);
    QTest::newRow("deflate (zlib)") << QByteArray("deflate") << int(Gzip::Format::Zlib);
    QTest::newRow("deflate (raw)") << QByteArray("deflate") << int(Gzip::Format::RawDeflate);
}

void TestHttp::packedRepliesAreUnpacked()
{
    QFETCH(QByteArray, encoding);
    QFETCH(int, format);
    QByteArray plain;
    for (int i = 0; i < 2000; ++i)
        plain += "{\"zeile\": " + QByteArray::number(i) + ", \"text\": \"Größe\"}\n";
    const QByteArray packed = Gzip::compress(plain, static_cast<Gzip::Format>(format));
    QVERIFY(packed.size() < plain.size() / 4);

    m_server->setReply(QStringLiteral("/packed"),
                       FakeReply::ok(packed).header("Content-Encoding", encoding));
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/packed")).toString(), QString()),
             QString::fromUtf8(plain));

    // The fake server's own gzip switch gives the same.
    m_server->setReply(QStringLiteral("/packed"), FakeReply::ok(plain).gzipped());
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/packed")).toString(), QString()),
             QString::fromUtf8(plain));
}

void TestHttp::corruptPackedReplyGivesEmpty()
{
    QByteArray packed = Gzip::compress(QByteArray(5000, 'x') + "Ende");
    packed.chop(10);
    m_server->setReply(QStringLiteral("/broken"),
                       FakeReply::ok(packed).header("Content-Encoding", "gzip"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "HttpGet GET http://127\\.0\\.0\\.1:\\d+/broken failed")));
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/broken")).toString(), QString()),
             QString());
}

void TestHttp::errorStatusGivesEmpty_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
    QTest::newRow("403") << 403;
}

void TestHttp::errorStatusGivesEmpty()
{
    QFETCH(int, status);
    m_server->setReply(QStringLiteral("/fail"),
                       FakeReply::withStatus(status, "Fehlerseite mit Inhalt"));
    const QString url = m_server->url(QStringLiteral("/fail")).toString();
    // Logged as a warning that names the URL.
    QTest::ignoreMessage(
        QtWarningMsg,
        qPrintable(QStringLiteral("HttpGet GET %1 failed: HTTP status %2").arg(url).arg(status)));
    QCOMPARE(Statics::HttpGet(url, QString()), QString());
    QCOMPARE(m_server->requestCount(), 1);
}

void TestHttp::droppedConnectionGivesEmpty()
{
    m_server->setReply(QStringLiteral("/drop"), FakeReply::dropped());
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/drop")).toString(), QString()),
             QString());
    QVERIFY(m_server->requestCount() >= 1);
}

void TestHttp::timeOutGivesEmptyPromptly()
{
    Statics::setHttpTimeout(300);
    QCOMPARE(Statics::httpTimeout(), 300);
    m_server->setReply(QStringLiteral("/slow"), FakeReply::ok("zu spät").delayed(4000));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("HttpGet GET .*/slow failed: time-out \\(300 ms\\)")));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/slow")).toString(), QString()),
             QString());
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
}

void TestHttp::redirectIsFollowed()
{
    m_server->setReply(QStringLiteral("/old"), FakeReply::redirect("/new?x=1"));
    m_server->setReply(QStringLiteral("/new"), FakeReply::ok("angekommen"));
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/old")).toString(), QString()),
             QStringLiteral("angekommen"));
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_server->lastRequest().path, QStringLiteral("/new"));
    QCOMPARE(m_server->lastRequest().query, QStringLiteral("x=1"));

    // A form POST answered with 302 continues as GET without body.
    m_server->clearRequests();
    QCOMPARE(
        Statics::HttpGet(m_server->url(QStringLiteral("/old")).toString(), QStringLiteral("a=1")),
        QStringLiteral("angekommen"));
    QCOMPARE(m_server->requestCount(), 2);
    QCOMPARE(m_server->requests().at(0).method, QByteArray("POST"));
    QCOMPARE(m_server->requests().at(1).method, QByteArray("GET"));
    QVERIFY(m_server->requests().at(1).body.isEmpty());

    // A loop ends after five redirects.
    m_server->clearRequests();
    m_server->setReply(QStringLiteral("/loop"), FakeReply::redirect("/loop"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "HttpGet GET .*/loop failed: network error .*redirects")));
    QCOMPARE(Statics::HttpGet(m_server->url(QStringLiteral("/loop")).toString(), QString()),
             QString());
    QCOMPARE(m_server->requestCount(), 6);
}

void TestHttp::unusableUrlGivesEmptyWithoutRequest()
{
    // What a feature gets from an unconfigured maker's server.
    qunsetenv("ZERIRE_SERVER_URL");
    if (Config::isConfigured(Config::Key::ServerUrl))
        QSKIP("this build has a maker's server compiled in");
    const QString address = Config::serverAddress(QStringLiteral("/zaruvovezira/banner.php"));
    QCOMPARE(address, QString());
    QCOMPARE(Statics::HttpGet(address, QString()), QString());
    QCOMPARE(Statics::HttpGet(QStringLiteral("/zaruvovezira/banner.php"), QString()), QString());
    QCOMPARE(Statics::HttpGet(QStringLiteral("http:///nohost"), QString()), QString());
    QCOMPARE(m_server->requestCount(), 0);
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

void TestHttp::workerWakeUpRunsDuringWait()
{
    m_server->setReply(QStringLiteral("/slow"), FakeReply::ok("vom Arbeiter").delayed(800));
    const QString url = m_server->url(QStringLiteral("/slow")).toString();

    QThread thread;
    auto *worker = new QObject;
    worker->moveToThread(&thread);
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    std::atomic<bool> inRequest { false };
    std::atomic<bool> wokeDuringRequest { false };
    std::atomic<bool> done { false };
    QString result;
    thread.start();

    QMetaObject::invokeMethod(
        worker,
        [&] {
            inRequest = true;
            result = Statics::HttpGet(url, QString());
            inRequest = false;
            done = true;
        },
        Qt::QueuedConnection);
    QVERIFY(m_server->waitForRequests(1));
    // The wake-up is posted while the worker waits for its reply.
    QMetaObject::invokeMethod(
        worker, [&] { wokeDuringRequest = inRequest.load(); }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    thread.quit();
    QVERIFY(thread.wait(5000));
    QCOMPARE(result, QStringLiteral("vom Arbeiter"));
    QVERIFY(wokeDuringRequest.load());
}

void TestHttp::certificatesAreVerified()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    const QSslCertificate certificate(QByteArray(kTestCertificate), QSsl::Pem);
    const QSslKey key(QByteArray(kTestKey), QSsl::Ec, QSsl::Pem);
    QVERIFY(!certificate.isNull());
    QVERIFY(!key.isNull());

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

// ---- Statics::DownloadURL ------------------------------------------------------------------

void TestHttp::downloadWritesFile()
{
    const QByteArray picture = QByteArray::fromHex("89504e470d0a1a0a0000ff00") + "binary";
    m_server->setReply(QStringLiteral("/bild.png"), FakeReply::ok(picture, "image/png"));
    const QString target = m_dir.filePath(QStringLiteral("bild.png"));
    QFile::remove(target);

    QVERIFY(Statics::DownloadURL(m_server->url(QStringLiteral("/bild.png")).toString(), target,
                                 false, QStringLiteral("https://www.ebay.de/itm/1")));
    QCOMPARE(readFile(target), picture);
    const RecordedRequest request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.header("Referer"), QByteArray("https://www.ebay.de/itm/1"));
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate"));
    QCOMPARE(request.header("User-Agent"), BlockingRequest::browserUserAgent());

    // Without a referer there is no Referer header; overwrite replaces the file.
    m_server->setReply(QStringLiteral("/bild.png"), FakeReply::ok("neu", "image/png"));
    QVERIFY(Statics::DownloadURL(m_server->url(QStringLiteral("/bild.png")).toString(), target,
                                 true, QString()));
    QCOMPARE(readFile(target), QByteArray("neu"));
    QVERIFY(!m_server->lastRequest().hasHeader("Referer"));
}

void TestHttp::downloadUnpacksGzip()
{
    const QByteArray content = QByteArray(10000, 'a') + "Ende";
    m_server->setReply(QStringLiteral("/daten"), FakeReply::ok(content).gzipped());
    const QString target = m_dir.filePath(QStringLiteral("daten.txt"));
    QVERIFY(Statics::DownloadURL(m_server->url(QStringLiteral("/daten")).toString(), target, true,
                                 QString()));
    QCOMPARE(readFile(target), content);
}

void TestHttp::downloadFollowsRedirectWithoutReferer()
{
    m_server->setReply(QStringLiteral("/a"), FakeReply::redirect("/b/bild.jpg", 301));
    m_server->setReply(QStringLiteral("/b/bild.jpg"), FakeReply::ok("JPEG", "image/jpeg"));
    const QString target = m_dir.filePath(QStringLiteral("umgeleitet.jpg"));
    QFile::remove(target);

    QVERIFY(Statics::DownloadURL(m_server->url(QStringLiteral("/a")).toString(), target, false,
                                 QStringLiteral("https://referer.example/")));
    QCOMPARE(readFile(target), QByteArray("JPEG"));
    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).path, QStringLiteral("/a"));
    QCOMPARE(requests.at(0).header("Referer"), QByteArray("https://referer.example/"));
    QCOMPARE(requests.at(1).path, QStringLiteral("/b/bild.jpg"));
    QVERIFY(!requests.at(1).hasHeader("Referer"));
}

void TestHttp::downloadRedirectLoopEndsFalse()
{
    m_server->setReply(QStringLiteral("/kreis"), FakeReply::redirect("/kreis"));
    const QString target = m_dir.filePath(QStringLiteral("kreis.bin"));
    QFile::remove(target);
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("DownloadURL .*/kreis failed: more than 5 redirects")));
    QVERIFY(!Statics::DownloadURL(m_server->url(QStringLiteral("/kreis")).toString(), target, true,
                                  QString()));
    QCOMPARE(m_server->requestCount(), 6); // the request and five redirects
    QVERIFY(!QFile::exists(target));
}

void TestHttp::downloadKeepsExistingFileWithoutRequest()
{
    const QString target = m_dir.filePath(QStringLiteral("vorhanden.jpg"));
    QVERIFY(writeFile(target, "alt"));
    m_server->setReply(QStringLiteral("/neu.jpg"), FakeReply::ok("neu"));
    QVERIFY(Statics::DownloadURL(m_server->url(QStringLiteral("/neu.jpg")).toString(), target,
                                 false, QString()));
    QCOMPARE(readFile(target), QByteArray("alt"));
    QCOMPARE(m_server->requestCount(), 0);
}

void TestHttp::downloadFailureLeavesTargetUntouched_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("logged");
    QTest::newRow("404") << FakeReply::withStatus(404, "nicht da") << "HTTP status 404";
    QTest::newRow("500") << FakeReply::withStatus(500, "kaputt") << "HTTP status 500";
    QTest::newRow("dropped") << FakeReply::dropped() << "network error";
    QTest::newRow("time-out") << FakeReply::ok("spät").delayed(3000) << "time-out";
    QTest::newRow("redirect without location")
        << FakeReply::withStatus(302, "x") << "HTTP status 302";
}

void TestHttp::downloadFailureLeavesTargetUntouched()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, logged);
    Statics::setHttpTimeout(300);
    m_server->setReply(QStringLiteral("/fehler"), reply);
    const QString target = m_dir.filePath(QStringLiteral("behalten.jpg"));
    QVERIFY(writeFile(target, "alter Inhalt"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("DownloadURL .*/fehler failed: ")
                                            + QRegularExpression::escape(logged)));
    QVERIFY(!Statics::DownloadURL(m_server->url(QStringLiteral("/fehler")).toString(), target, true,
                                  QString()));
    QCOMPARE(readFile(target), QByteArray("alter Inhalt"));
    QVERIFY(m_server->requestCount() >= 1);
}

void TestHttp::downloadToUnwritableTargetFails()
{
    m_server->setReply(QStringLiteral("/ok"), FakeReply::ok("Inhalt"));
    const QString url = m_server->url(QStringLiteral("/ok")).toString();
    // A folder that does not exist.
    const QString missing = m_dir.filePath(QStringLiteral("fehlt/auch/bild.jpg"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can't write")));
    QVERIFY(!Statics::DownloadURL(url, missing, true, QString()));
    QVERIFY(!QFile::exists(missing));
    // A folder in place of the file.
    const QString folder = m_dir.filePath(QStringLiteral("ordner"));
    QVERIFY(QDir().mkpath(folder));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can't write")));
    QVERIFY(!Statics::DownloadURL(url, folder, true, QString()));
    QVERIFY(QFileInfo(folder).isDir());
}

// ---- BlockingRequest -----------------------------------------------------------------------

void TestHttp::blockingRequestReportsRedirectTarget()
{
    m_server->setReply(QStringLiteral("/weiter"),
                       FakeReply::redirect("ziel?x=1", 303).header("X-Test", "ja"));
    const BlockingRequest::Result result
        = BlockingRequest::send("GET", m_server->url(QStringLiteral("/weiter")),
                                { { "X-EBAY-API-IAF-TOKEN", "geheim" } }, QByteArray(), 3000);
    QCOMPARE(result.httpStatus, 303);
    QVERIFY(result.isRedirect());
    QVERIFY(!result.ok());
    QCOMPARE(result.redirectTarget, m_server->url(QStringLiteral("/ziel?x=1")));
    QCOMPARE(result.header("x-test"), QByteArray("ja"));
    QCOMPARE(m_server->requestCount(), 1); // not followed
    QCOMPARE(m_server->lastRequest().header("X-EBAY-API-IAF-TOKEN"), QByteArray("geheim"));
}

void TestHttp::blockingRequestKeepsSecretsOnTheirHost()
{
    // The same server under another host name.
    const QByteArray elsewhere
        = "http://localhost:" + QByteArray::number(m_server->port()) + "/ziel";
    m_server->setReply(QStringLiteral("/start"), FakeReply::redirect(elsewhere, 307));
    m_server->setReply(QStringLiteral("/ziel"), FakeReply::ok("da"));
    BlockingRequest::Request request;
    request.verb = "POST";
    request.url = m_server->url(QStringLiteral("/start"));
    request.headers = { { "X-EBAY-API-IAF-TOKEN", "geheim" }, { "X-Normal", "1" } };
    request.body = "<x/>";
    request.followRedirects = true;
    request.timeoutMs = 5000;
    const BlockingRequest::Result result = BlockingRequest::send(request);
    QVERIFY2(result.ok(), qPrintable(result.errorString));
    QCOMPARE(result.body, QByteArray("da"));
    QCOMPARE(result.url.host(), QStringLiteral("localhost"));

    const QList<RecordedRequest> requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("X-EBAY-API-IAF-TOKEN"), QByteArray("geheim"));
    // 307 keeps method and body, but the token stays behind.
    QCOMPARE(requests.at(1).method, QByteArray("POST"));
    QCOMPARE(requests.at(1).body, QByteArray("<x/>"));
    QCOMPARE(requests.at(1).header("X-Normal"), QByteArray("1"));
    QVERIFY(!requests.at(1).hasHeader("X-EBAY-API-IAF-TOKEN"));
}

void TestHttp::blockingRequestUsesGivenManager()
{
    m_server->setCallReply(QStringLiteral("GeteBayOfficialTime"),
                           FakeReply::ok("<Ack>Success</Ack>"));
    QNetworkAccessManager manager;
    BlockingRequest::Request request;
    request.verb = "POST";
    request.url = m_server->url(QStringLiteral("/ws/api.dll"));
    request.headers
        = { { "X-EBAY-API-CALL-NAME", "GeteBayOfficialTime" }, { "Content-Type", "text/xml" } };
    request.body = "<GeteBayOfficialTimeRequest/>";
    request.timeoutMs = 3000;
    request.manager = &manager;
    for (int i = 0; i < 3; ++i) {
        const BlockingRequest::Result result = BlockingRequest::send(request);
        QVERIFY2(result.ok(), qPrintable(result.errorString));
        QCOMPARE(result.body, QByteArray("<Ack>Success</Ack>"));
    }
    QCOMPARE(m_server->requestCount(), 3);
    QCOMPARE(m_server->lastRequest().body, QByteArray("<GeteBayOfficialTimeRequest/>"));
}

void TestHttp::blockingRequestReportsTimeOut()
{
    m_server->setReply(QStringLiteral("/langsam"), FakeReply::ok("x").delayed(3000));
    const BlockingRequest::Result result
        = BlockingRequest::send("GET", m_server->url(QStringLiteral("/langsam")), {}, {}, 200);
    QVERIFY(result.timedOut);
    QCOMPARE(result.error, QNetworkReply::TimeoutError);
    QVERIFY(!result.ok());
    QVERIFY(result.body.isEmpty());
}

namespace {
QStringList g_captured;
QtMessageHandler g_previousHandler = nullptr;
void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_captured.append(message);
    g_previousHandler(type, context, message);
}
} // namespace

void TestHttp::requestLogMasksSecrets()
{
    if (!lcNet().isDebugEnabled())
        QSKIP("app.net debug output is off");
    m_server->setReply(QStringLiteral("/api"), FakeReply::ok("ok"));
    BlockingRequest::Request request;
    request.verb = "POST";
    request.url
        = QUrl(QStringLiteral("http://nutzer:passwort1@127.0.0.1:%1/api").arg(m_server->port()));
    request.headers
        = { { "X-EBAY-API-DEV-NAME", "dev-geheim" },   { "X-EBAY-API-APP-NAME", "app-geheim" },
            { "X-EBAY-API-CERT-NAME", "cert-geheim" }, { "Authorization", "Bearer auth-geheim" },
            { "X-Eigenes", "eigen-geheim" },           { "X-EBAY-API-CALL-NAME", "GetUser" } };
    request.maskedHeaders = { "x-eigenes" };
    request.body = "<eBayAuthToken>token-geheim</eBayAuthToken>";
    request.timeoutMs = 3000;

    g_captured.clear();
    g_previousHandler = qInstallMessageHandler(captureHandler);
    const BlockingRequest::Result result = BlockingRequest::send(request);
    qInstallMessageHandler(g_previousHandler);

    QVERIFY(result.ok());
    QCOMPARE(m_server->lastRequest().header("X-Eigenes"), QByteArray("eigen-geheim"));
    const QString log = g_captured.join(QLatin1Char('\n'));
    QVERIFY2(log.contains(QLatin1String("X-EBAY-API-CALL-NAME: GetUser")), qPrintable(log));
    QVERIFY2(log.contains(QLatin1String("X-EBAY-API-DEV-NAME: ***")), qPrintable(log));
    for (const char *secret : { "geheim", "passwort1" })
        QVERIFY2(!log.contains(QLatin1String(secret)), qPrintable(log));
}

// ---- Config ----------------------------------------------------------------------------------

void TestHttp::configDefaults()
{
    for (Config::Key key : Config::allKeys())
        qunsetenv(Config::environmentVariable(key).toLatin1().constData());
    QCOMPARE(Config::tradingUrl(false), QStringLiteral("https://api.ebay.com/ws/api.dll"));
    QCOMPARE(Config::tradingUrl(true), QStringLiteral("https://api.sandbox.ebay.com/ws/api.dll"));
    QCOMPARE(Config::profilesUrl(false),
             QStringLiteral(
                 "https://svcs.ebay.com/services/selling/v1/SellerProfilesManagementService"));
    QCOMPARE(Config::profilesUrl(true),
             QStringLiteral("https://svcs.sandbox.ebay.com/services/selling/v1/"
                            "SellerProfilesManagementService"));
    QCOMPARE(Config::signInUrl(false), QStringLiteral("https://signin.ebay.de/ws/eBayISAPI.dll"));
    QCOMPARE(Config::signInUrl(true),
             QStringLiteral("https://signin.sandbox.ebay.com/ws/eBayISAPI.dll"));
    QCOMPARE(Config::itemHost(false), QStringLiteral("https://www.ebay.de"));
    QCOMPARE(Config::itemHost(true), QStringLiteral("https://www.sandbox.ebay.com"));
    QVERIFY(Config::isAddress(Config::Key::ServerUrl));
    QVERIFY(!Config::isAddress(Config::Key::CertId));
}

void TestHttp::configEnvironmentOverrides()
{
    qputenv("ZERIRE_TRADING_SANDBOX_URL", "http://127.0.0.1:1/ws/api.dll");
    qputenv("ZERIRE_APP_ID", "Test-App-PRD");
    qputenv("ZERIRE_RUNAME_SANDBOX", "Test-RuName");
    QCOMPARE(Config::tradingUrl(true), QStringLiteral("http://127.0.0.1:1/ws/api.dll"));
    QCOMPARE(Config::tradingUrl(false), QStringLiteral("https://api.ebay.com/ws/api.dll"));
    QCOMPARE(Config::appId(false), QStringLiteral("Test-App-PRD"));
    QCOMPARE(Config::value(Config::Key::AppId), QStringLiteral("Test-App-PRD"));
    QCOMPARE(Config::ruName(true), QStringLiteral("Test-RuName"));
    QVERIFY(Config::isConfigured(Config::Key::RuNameSandbox));
    // Read at each call.
    qputenv("ZERIRE_APP_ID", "Anders");
    QCOMPARE(Config::appId(false), QStringLiteral("Anders"));
    qunsetenv("ZERIRE_TRADING_SANDBOX_URL");
    qunsetenv("ZERIRE_APP_ID");
    qunsetenv("ZERIRE_RUNAME_SANDBOX");
    QCOMPARE(Config::tradingUrl(true), Config::defaultValue(Config::Key::TradingSandboxUrl));
}

void TestHttp::configEmptyVariableFallsBack()
{
    qputenv("ZERIRE_ITEM_HOST", "");
    QVERIFY(qEnvironmentVariableIsSet("ZERIRE_ITEM_HOST"));
    QCOMPARE(Config::itemHost(false), QStringLiteral("https://www.ebay.de"));
    qputenv("ZERIRE_SERVER_URL", "");
    QCOMPARE(Config::serverUrl(), Config::defaultValue(Config::Key::ServerUrl));
    QCOMPARE(Config::isConfigured(Config::Key::ServerUrl),
             !Config::defaultValue(Config::Key::ServerUrl).isEmpty());
    qunsetenv("ZERIRE_ITEM_HOST");
    qunsetenv("ZERIRE_SERVER_URL");
}

void TestHttp::configVariableNamesAreUnique()
{
    QSet<QString> names;
    const QList<Config::Key> keys = Config::allKeys();
    QCOMPARE(keys.size(), 18);
    for (Config::Key key : keys) {
        const QString name = Config::environmentVariable(key);
        QVERIFY2(name.startsWith(QLatin1String("ZERIRE_")), qPrintable(name));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
    }
}

void TestHttp::configAddressJoinsPath()
{
    qputenv("ZERIRE_SERVER_URL", "https://server.example/");
    QCOMPARE(Config::serverAddress(QStringLiteral("/zaruvovezira/banner.php")),
             QStringLiteral("https://server.example/zaruvovezira/banner.php"));
    QCOMPARE(Config::serverAddress(QStringLiteral("zaruvovezira/listing_delete.php?id=7")),
             QStringLiteral("https://server.example/zaruvovezira/listing_delete.php?id=7"));
    qputenv("ZERIRE_NEWSLETTER_URL", "https://news.example/anmeldung");
    QCOMPARE(Config::newsletterAddress(QStringLiteral("/proc.php")),
             QStringLiteral("https://news.example/anmeldung/proc.php"));
    qunsetenv("ZERIRE_SERVER_URL");
    qunsetenv("ZERIRE_NEWSLETTER_URL");
}

void TestHttp::configCanPointAtFakeServer()
{
    qputenv("ZERIRE_PROFILES_URL", "https://vorher.example/");
    {
        FakeHttpServer server;
        server.pointConfigHere();
        QCOMPARE(Config::tradingUrl(false), server.url(QStringLiteral("/ws/api.dll")).toString());
        QCOMPARE(Config::tradingUrl(true), server.url(QStringLiteral("/ws/api.dll")).toString());
        QCOMPARE(Config::profilesUrl(false),
                 server.url(QStringLiteral("/services/selling/v1/SellerProfilesManagementService"))
                     .toString());
        QCOMPARE(Config::itemHost(true), server.url().toString());
        QCOMPARE(Config::serverAddress(QStringLiteral("/zaruvovezira/banner.php")),
                 server.url(QStringLiteral("/zaruvovezira/banner.php")).toString());

        server.setReply(QStringLiteral("/zaruvovezira/banner.php"), FakeReply::ok("{}"));
        QCOMPARE(Statics::HttpGet(Config::serverAddress(QStringLiteral("/zaruvovezira/banner.php")),
                                  QString()),
                 QStringLiteral("{}"));
    }
    // Restored when the server goes.
    QCOMPARE(qgetenv("ZERIRE_PROFILES_URL"), QByteArray("https://vorher.example/"));
    QVERIFY(!qEnvironmentVariableIsSet("ZERIRE_TRADING_URL"));
    qunsetenv("ZERIRE_PROFILES_URL");
}

APP_TEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
