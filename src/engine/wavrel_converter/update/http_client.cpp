#include "wavrel_converter/update/http_client.h"

#include "wavrel_converter/common/byte_size.h"
#include "wavrel_converter/common/error.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QUrl>
#include <exception>

namespace wavrel::http {

namespace {

QSslConfiguration tls_configuration(const TlsTrust& trust) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Naming any certificate turns off Qt's loading of the system's certificates when a
    // handshake needs them, and with nothing named no server at all would be trusted: the
    // default configuration stays as it is, and extra ones come with the system's.
    if (!trust.extra_certificates.isEmpty()) {
        configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                                        trust.extra_certificates);
    }
    return configuration;
}

bool is_https(const QUrl& url) {
    return url.scheme().compare("https", Qt::CaseInsensitive) == 0;
}

Error insecure_address(const QUrl& url) {
    return Error(QString("Unsichere Adresse abgelehnt: Updates werden nur über HTTPS geladen (%1).")
                     .arg(url.toDisplayString()));
}

Error insecure_redirect(const QUrl& target) {
    return Error(QString("Weiterleitung auf eine unsichere Adresse abgelehnt: Updates werden nur "
                         "über HTTPS geladen (%1).")
                     .arg(target.toDisplayString()));
}

// One request, driven to its end on the calling thread.
class Transfer {
public:
    Transfer(const GetRequest& request, const BodyHandler& body) : request_(request), body_(body) {}

    void run(std::stop_token stop) {
        const QUrl url(request_.url);
        if (request_.https_only && !is_https(url)) {
            throw insecure_address(url);
        }
        // The manager owns the reply and deletes it when this call ends.
        QNetworkAccessManager manager;
        reply_ = manager.get(network_request(url));
        QEventLoop loop;
        QObject::connect(reply_, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(reply_, &QNetworkReply::readyRead, [this] { on_ready_read(); });
        QObject::connect(reply_, &QNetworkReply::redirected,
                         [this](const QUrl& target) { on_redirected(target); });
        {
            // Requested from another thread: the abort must run on this one.
            QNetworkReply* reply = reply_;
            std::stop_callback on_stop(stop, [reply] {
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            });
            if (!reply_->isFinished()) {
                loop.exec();
            }
        }
        finish(stop);
    }

private:
    QNetworkRequest network_request(const QUrl& url) const {
        QNetworkRequest request(url);
        request.setTransferTimeout(request_.timeout_ms);
        request.setSslConfiguration(tls_configuration(request_.trust));
        // Every redirect passes through on_redirected, which allows one hop to https.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::UserVerifiedRedirectPolicy);
        for (const auto& [name, value] : request_.headers) {
            request.setRawHeader(name, value);
        }
        return request;
    }

    // A moved repository or download answers one redirect; a chain of them is refused, as
    // is any step to an address that is not https.
    void on_redirected(const QUrl& target) {
        if (!is_https(target)) {
            fail(std::make_exception_ptr(insecure_redirect(target)));
        } else if (redirected_) {
            fail(std::make_exception_ptr(
                Error(QString("Zu viele Weiterleitungen: Der Server leitet mehr als einmal weiter "
                              "(zuletzt auf %1).")
                          .arg(target.toDisplayString()))));
        } else {
            redirected_ = true;
            emit reply_->redirectAllowed();
        }
    }

    void on_ready_read() {
        if (failure_) {
            return;
        }
        try {
            start_body();
            pass_pieces(false);
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Exceptions must not cross Qt's signal dispatch: keep the first and end the request.
    // A reply that already carries an error (an error status) ends by itself; aborting it
    // again only makes Qt complain.
    void fail(std::exception_ptr failure) {
        if (!failure_) {
            failure_ = failure;
        }
        if (reply_->error() == QNetworkReply::NoError) {
            reply_->abort();
        }
    }

    void start_body() {
        if (started_) {
            return;
        }
        started_ = true;
        check_status();
        const qint64 length = content_length();
        check_size(length);
        if (body_.on_start) {
            body_.on_start(length);
        }
    }

    void check_size(qint64 bytes) const {
        if (request_.max_bytes > 0 && bytes > request_.max_bytes) {
            throw Error(QString("Die Antwort von %1 ist größer als %2 und wird nicht gelesen.")
                            .arg(reply_->url().toDisplayString(), size_text(request_.max_bytes)));
        }
    }

    void check_status() const {
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            throw Error(
                QString("Der Server antwortete mit dem HTTP-Status %1 %2 (%3).")
                    .arg(status.toInt())
                    .arg(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                         reply_->url().toDisplayString()));
        }
    }

    qint64 content_length() const {
        if (!reply_->hasRawHeader("Content-Length")) {
            return 0;
        }
        const QByteArray text = reply_->rawHeader("Content-Length");
        bool ok = false;
        const qint64 length = text.trimmed().toLongLong(&ok);
        if (!ok) {
            throw Error(QString("Der Server sandte eine ungültige Größenangabe (Content-Length "
                                "\"%1\").")
                            .arg(QString::fromLatin1(text)));
        }
        return length;
    }

    // Full pieces while the body arrives, the rest once it is complete.
    void pass_pieces(bool body_complete) {
        while (reply_->bytesAvailable() >= PIECE_SIZE ||
               (body_complete && reply_->bytesAvailable() > 0)) {
            const QByteArray piece = reply_->read(PIECE_SIZE);
            received_ += piece.size();
            check_size(received_);
            if (body_.on_piece) {
                body_.on_piece(piece);
            }
        }
    }

    void finish(const std::stop_token& stop) {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        if (reply_->error() != QNetworkReply::NoError && stop.stop_requested()) {
            throw Error(STOPPED_TEXT);
        }
        check_status();
        if (reply_->error() != QNetworkReply::NoError) {
            throw network_failure();
        }
        start_body();
        pass_pieces(true);
    }

    Error network_failure() const {
        const QString host = reply_->url().host();
        switch (reply_->error()) {
        case QNetworkReply::OperationCanceledError: // the transfer time-out aborts this way
        case QNetworkReply::TimeoutError:
            return Error(QString("Zeitüberschreitung: Der Server %1 hat %2 Sekunden lang nicht "
                                 "geantwortet.")
                             .arg(host)
                             .arg(request_.timeout_ms / 1000.0));
        case QNetworkReply::SslHandshakeFailedError:
            return Error(QString("Keine sichere Verbindung zu %1: Das Zertifikat des Servers wurde "
                                 "nicht akzeptiert (%2).")
                             .arg(host, reply_->errorString()));
        default:
            return Error(QString("Verbindung zu %1 fehlgeschlagen: %2")
                             .arg(host.isEmpty() ? request_.url : host, reply_->errorString()));
        }
    }

    const GetRequest& request_;
    const BodyHandler& body_;
    QNetworkReply* reply_ = nullptr;
    std::exception_ptr failure_;
    bool started_ = false;
    bool redirected_ = false;
    qint64 received_ = 0;
};

} // namespace

void get(const GetRequest& request, const BodyHandler& body, std::stop_token stop) {
    Transfer(request, body).run(std::move(stop));
}

QByteArray get_all(const GetRequest& request, std::stop_token stop) {
    QByteArray all;
    get(request, {.on_start = {}, .on_piece = [&all](const QByteArray& piece) { all += piece; }},
        std::move(stop));
    return all;
}

} // namespace wavrel::http
