/*
 * Answers HTTPS requests on the local machine with responses a test has registered by path. The
 * constructor makes a key and certificate, loads them into the TLS settings and then listens. Each
 * connection gets its own encrypted socket and buffer; once a request head is complete, answer
 * records it, announces its path, looks up the response and closes the connection, unless the
 * response stalls.
 */
#include "https_test_server.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <memory>
#include <stdexcept>

namespace wavrel::test {

namespace {

QByteArray read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

QByteArray reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    // Clients go by the number, so any other status gets a neutral phrase.
    default:
        return "Status";
    }
}

} // namespace

// With `send_length` false the client finds the end of the body by the connection closing, which
// answer does after writing.
HttpsTestServer::Response HttpsTestServer::Response::ok(const QByteArray& body, bool send_length) {
    Response response;
    response.body = body;
    response.send_length = send_length;
    return response;
}

HttpsTestServer::Response HttpsTestServer::Response::failing(int status, const QByteArray& body) {
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

HttpsTestServer::Response HttpsTestServer::Response::redirect(const QString& location, int status) {
    Response response;
    response.status = status;
    response.body = "<html><body>Moved</body></html>";
    response.headers = {{"Location", location.toUtf8()}};
    return response;
}

HttpsTestServer::Response HttpsTestServer::Response::stalled() {
    Response response;
    response.stall = true;
    return response;
}

HttpsTestServer::HttpsTestServer(const QString& folder) {
    const QDir dir(folder);
    const QString key_path = dir.filePath("server-key.pem");
    const QString certificate_path = dir.filePath("server-cert.pem");
    // Has to finish before the files are read below. "-nodes" leaves the key without a passphrase,
    // and the subjectAltName carries the IP address because clients match the host they connect to
    // against it.
    run_tool("openssl",
             {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", key_path, "-out", certificate_path, "-days", "2", "-subj", "/CN=127.0.0.1",
              "-addext", "subjectAltName=IP:127.0.0.1"});
    certificate_ = QSslCertificate(read_file(certificate_path), QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate_);
    configuration.setPrivateKey(QSslKey(read_file(key_path), QSsl::Ec, QSsl::Pem));
    // The server asks clients for no certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls_ = configuration;
    // Comes last, when the TLS settings are ready. No port is given, so the system picks a free
    // one, which url() reads back.
    if (!listen(QHostAddress::LocalHost)) {
        throw std::runtime_error("test server cannot listen");
    }
}

QString HttpsTestServer::url(const QString& path) const {
    // `path` needs its leading "/". It is filled in last, so a "%20" in it is not taken for a
    // place marker.
    return QString("https://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void HttpsTestServer::serve(const QString& path, const Response& response) {
    // Replaces an earlier response for the same path. The key must equal the request target
    // exactly, query included.
    responses_.insert(path, response);
}

void HttpsTestServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(tls_);
    // Shared with the lambda, which outlives this call; a head may arrive in several pieces.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, received] {
        *received += socket->readAll();
        const qsizetype end = received->indexOf("\r\n\r\n");
        if (end >= 0) {
            answer(socket, received->left(end));
            received->clear();
        }
    });
    // deleteLater, because the socket is still emitting this signal when it arrives.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void HttpsTestServer::answer(QSslSocket* socket, const QByteArray& head) {
    requests_ << head;
    // "GET /a HTTP/1.1" gives "/a"; a head without a space gives an empty path and normally the
    // 404 below.
    const QString path = QString::fromLatin1(head.split(' ').value(1));
    // Emitted after the head is recorded and before the lookup, so a directly connected slot sees
    // the request and can still change the response with serve().
    emit request_received(path);
    const Response response = responses_.value(path, Response::failing(404, "missing"));
    if (response.stall) {
        return;
    }
    QByteArray message = "HTTP/1.1 " + QByteArray::number(response.status) + " " +
                         reason_phrase(response.status) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) {
        message += name + ": " + value + "\r\n";
    }
    if (response.send_length) {
        message += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    socket->write(message + "\r\n" + response.body);
    // Closes only after the pending bytes are written, so the body is not cut off.
    socket->disconnectFromHost();
}

} // namespace wavrel::test
