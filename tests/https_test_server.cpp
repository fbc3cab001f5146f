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
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

HttpsTestServer::HttpsTestServer(const QString& folder) {
    const QDir dir(folder);
    const QString key_path = dir.filePath("server-key.pem");
    const QString certificate_path = dir.filePath("server-cert.pem");
    run_tool("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_path, "-out",
                         certificate_path, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                         "subjectAltName=IP:127.0.0.1"});
    certificate_ = QSslCertificate(read_file(certificate_path), QSsl::Pem);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate_);
    configuration.setPrivateKey(QSslKey(read_file(key_path), QSsl::Ec, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(configuration);
    connect(&server_, &QTcpServer::newConnection, this, &HttpsTestServer::accept_connections);
    if (!server_.listen(QHostAddress::LocalHost)) {
        throw std::runtime_error("test server cannot listen");
    }
}

QString HttpsTestServer::url(const QString& path) const {
    return QString("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void HttpsTestServer::serve(const QString& path, const Response& response) {
    responses_.insert(path, response);
}

void HttpsTestServer::accept_connections() {
    while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
        auto received = std::make_shared<QByteArray>();
        auto read_request = [this, socket, received] {
            *received += socket->readAll();
            const qsizetype end = received->indexOf("\r\n\r\n");
            if (end >= 0) {
                answer(socket, received->left(end));
                received->clear();
            }
        };
        connect(socket, &QSslSocket::readyRead, this, read_request);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // The request may have arrived with the end of the handshake.
        read_request();
    }
}

void HttpsTestServer::answer(QSslSocket* socket, const QByteArray& head) {
    requests_ << head;
    const QString path = QString::fromLatin1(head.split(' ').value(1));
    emit request_received(path);
    const Response response = responses_.value(path, Response{.status = 404, .body = "missing", .headers = {}});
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
    socket->disconnectFromHost();
}

} // namespace wavrel::test
