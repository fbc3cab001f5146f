#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <stop_token>
#include <utility>

// Blocking HTTP(S) GET for background threads. Each call drives its own
// QNetworkAccessManager with a local event loop, so the calling thread needs no event loop
// of its own; it must not be the UI thread, and a QCoreApplication must exist. Server
// certificates are always verified against the system's trusted certificates and those the
// request's TlsTrust adds.
namespace wavrel::http {

// The certificates a request trusts: always the system's, plus `extra_certificates`. Real
// requests leave it empty; tests add the throwaway certificate of a local server. It
// travels with each request, so trusting one server never widens the trust of another.
struct TlsTrust {
    QList<QSslCertificate> extra_certificates;
};

struct GetRequest {
    QString url;
    // Applies to connecting and to every read: the request fails when no data moves for
    // this long. The transfer as a whole may take longer.
    int timeout_ms = 0;
    // Refuses an address with any scheme other than https. Redirect targets must be https
    // in any case.
    bool https_only = false;
    QList<std::pair<QByteArray, QByteArray>> headers;
    // The most bytes the body may have; 0 for no limit. A larger body, advertised or
    // received, ends the request with an error.
    qint64 max_bytes = 0;
    TlsTrust trust;
};

// The size of the body pieces handed to `on_piece`: every piece but the last has exactly
// this size.
inline constexpr qint64 PIECE_SIZE = 8192;

struct BodyHandler {
    // Called once before the first piece with the Content-Length header's value, 0 when
    // the server sent none.
    std::function<void(qint64 content_length)> on_start;
    std::function<void(const QByteArray& piece)> on_piece;
};

// Fetches `request.url`, following at most one redirect, to an https address only, and
// streams the body of a 2xx answer to `body`. Throws wavrel::Error with a German message
// on a refused scheme or redirect, a network, certificate or time-out failure, a status
// outside 200 to 299, a Content-Length that is not a whole number, a body above
// `request.max_bytes`, and when `stop` is requested
// (which ends the request at once); an exception from a handler ends the request and is passed on.
void get(const GetRequest& request, const BodyHandler& body, std::stop_token stop = {});

// The same, answering the whole body.
QByteArray get_all(const GetRequest& request, std::stop_token stop = {});

// The message a request ended by a stop request throws.
inline const QString STOPPED_TEXT = "Der Vorgang wurde abgebrochen.";

} // namespace wavrel::http
