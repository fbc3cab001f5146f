#pragma once

#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>
#include <optional>
#include <thread>
#include <utility>

namespace wavrel::test {

// A small HTTPS server on 127.0.0.1 with a throwaway certificate that the openssl command
// makes at test time. It runs on the thread that creates it, so that thread must run an
// event loop while a client talks to it (see run_off_main_thread).
class HttpsTestServer : public QTcpServer {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Without a length the body ends when the server closes the connection.
        bool send_length = true;
        // Reads the request and never answers.
        bool stall = false;

        static Response ok(const QByteArray& body, bool send_length = true);
        static Response failing(int status, const QByteArray& body);
        // A redirect as real servers send it: with a short page for browsers that do not
        // follow it.
        static Response redirect(const QString& location, int status = 302);
        static Response stalled();
    };

    // Makes the certificate and its key in `folder` and starts listening.
    explicit HttpsTestServer(const QString& folder);

    QSslCertificate certificate() const { return certificate_; }
    QString url(const QString& path) const;
    void serve(const QString& path, const Response& response);

    // The request heads received so far, in order.
    const QList<QByteArray>& requests() const { return requests_; }

signals:
    void request_received(const QString& path);

protected:
    // Encrypts each connection itself, with the request reader in place before the
    // handshake ends, so that a request sent right after it is never missed.
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QSslSocket* socket, const QByteArray& head);

    QSslCertificate certificate_;
    QSslConfiguration tls_;
    QHash<QString, Response> responses_;
    QList<QByteArray> requests_;
};

// Runs `work` on a new thread while this thread's event loop runs (serving the test
// server), and answers its result. `work` must not throw.
template <typename Work> auto run_off_main_thread(Work work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    QEventLoop loop;
    std::thread worker([&] {
        result.emplace(work());
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return std::move(*result);
}

} // namespace wavrel::test
